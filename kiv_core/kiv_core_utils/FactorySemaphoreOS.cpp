/*
 * Gives out LinuxBaseSemaphore objects in two ways: one shared object kept in a static holder, and
 * separate ones that go from create_semaphore to destroy_semaphore.
 */
#include "kiv_core/kiv_core_utils/FactorySemaphoreOS.h"

#include <iostream>

#include "kiv_core/kiv_core_utils/LinuxBaseSemaphore.h"
#include "kiv_core/kiv_core_utils/SemaphoreException.h"

std::unique_ptr<BaseSemaphore> FactorySemaphoreOS::m_poSemaphore;

std::unique_ptr<BaseSemaphore> &FactorySemaphoreOS::GetInstance() {
  // Callers get the holder by reference, so after one resets it the next call builds a new object.
  if (!m_poSemaphore) m_poSemaphore = std::make_unique<LinuxBaseSemaphore>();
  return m_poSemaphore;
}

BaseSemaphore *FactorySemaphoreOS::create_semaphore() { return new LinuxBaseSemaphore(); }

int FactorySemaphoreOS::destroy_semaphore(BaseSemaphore *semaphore) {
  try {
    if (!semaphore) throw SemaphoreException();
    // The shared object must not be passed here: its holder would delete it again.
    delete semaphore;
    return 0;
  } catch (const SemaphoreException &) {
    const int code = 1;
    std::cout << "destroy_semaphore"
              << "is failed, error code:" << code << std::flush;
    return code;
  }
}
