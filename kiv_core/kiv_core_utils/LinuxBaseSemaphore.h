// BaseSemaphore over POSIX named semaphores.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LINUXBASESEMAPHORE_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LINUXBASESEMAPHORE_H

#ifndef BRENMOOR_INSIDE_KIV_UTILS
#error "this header is internal to the object layer's utilities"
#endif

#include <string>

#include "kiv_core/kiv_core_utils/BaseSemaphore.h"

// Owns one open handle at a time: semaphore_init releases the previous one before opening the
// next, and the destructor releases the last.
class LinuxBaseSemaphore : public BaseSemaphore {
 public:
  LinuxBaseSemaphore() = default;
  ~LinuxBaseSemaphore() override;
  // A copy would close the same handle a second time.
  LinuxBaseSemaphore(const LinuxBaseSemaphore &) = delete;
  LinuxBaseSemaphore &operator=(const LinuxBaseSemaphore &) = delete;

  // The number is ignored; a newly created semaphore starts at 1, so one holder gets in at a time.
  int semaphore_init(int number, std::string name) override;
  int semaphore_close() override;
  int semaphore_lock() override;
  int semaphore_unlock() override;

 private:
  void Release();
};

#endif
