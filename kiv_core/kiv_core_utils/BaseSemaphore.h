// A named cross-process semaphore. Callers hold this interface and get the process-wide
// object from FactorySemaphoreOS.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_BASESEMAPHORE_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_BASESEMAPHORE_H

#include <semaphore.h>

#include <string>

class BaseSemaphore {
 public:
  // Opens or creates the named semaphore (initial value 1): 0 on success, 1 when the open
  // fails with EEXIST, 2 on any other failure. The number plays no part.
  virtual int semaphore_init(int number, std::string name) = 0;
  // Removes the name from the system.
  virtual int semaphore_close() = 0;
  // Wait and post: 0 on success, -1 on failure (also when no semaphore is open).
  virtual int semaphore_lock() = 0;
  virtual int semaphore_unlock() = 0;
  virtual ~BaseSemaphore() = default;

  const std::string &GetName() const { return m_oName; }
  bool IsOpen() const { return m_poSemaphore != nullptr; }

 protected:
  std::string m_oName;
  sem_t *m_poSemaphore = nullptr;
};

#endif
