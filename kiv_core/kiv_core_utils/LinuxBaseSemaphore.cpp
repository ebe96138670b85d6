#include "kiv_core/kiv_core_utils/LinuxBaseSemaphore.h"

#include <errno.h>
#include <fcntl.h>

LinuxBaseSemaphore::~LinuxBaseSemaphore() { Release(); }

void LinuxBaseSemaphore::Release() {
  // Closing only drops this process's mapping; the named semaphore stays in the system.
  if (m_poSemaphore) sem_close(m_poSemaphore);
  m_poSemaphore = nullptr;
}

int LinuxBaseSemaphore::semaphore_init(int /*number*/, std::string name) {
  Release();
  m_oName = std::move(name);
  sem_t *semaphore = sem_open(m_oName.c_str(), O_CREAT, 0600, 1);
  if (semaphore == SEM_FAILED) {
    // No handle is kept, so lock and unlock refuse instead of using SEM_FAILED.
    return errno == EEXIST ? 1 : 2;
  }
  m_poSemaphore = semaphore;
  return 0;
}

int LinuxBaseSemaphore::semaphore_close() { return sem_unlink(m_oName.c_str()); }

int LinuxBaseSemaphore::semaphore_lock() {
  if (!m_poSemaphore) {
    errno = EINVAL;
    return -1;
  }
  int result;
  do {
    result = sem_wait(m_poSemaphore);
  } while (result != 0 && errno == EINTR);
  return result;
}

int LinuxBaseSemaphore::semaphore_unlock() {
  if (!m_poSemaphore) {
    errno = EINVAL;
    return -1;
  }
  return sem_post(m_poSemaphore);
}
