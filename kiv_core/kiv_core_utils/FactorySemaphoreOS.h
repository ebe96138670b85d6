// Holds the process-wide semaphore object, created on first use.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_FACTORYSEMAPHOREOS_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_FACTORYSEMAPHOREOS_H

#include <memory>

#include "kiv_core/kiv_core_utils/BaseSemaphore.h"

class FactorySemaphoreOS {
 public:
  // The holder, filled with a LinuxBaseSemaphore (no name, nothing opened) on first call.
  static std::unique_ptr<BaseSemaphore> &GetInstance();
  // A new semaphore object owned by the caller.
  static BaseSemaphore *create_semaphore();
  // Deletes the object: 0; a null object is reported on standard output and gives 1.
  static int destroy_semaphore(BaseSemaphore *semaphore);

  FactorySemaphoreOS() = delete;

 private:
  static std::unique_ptr<BaseSemaphore> m_poSemaphore;
};

#endif
