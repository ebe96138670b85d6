// Lock files of user-level handles and BAR gateways: non-blocking flock, retried while
// another process holds the lock.
#include <errno.h>
#include <stdio.h>
#include <sys/file.h>

#include "platform/platform.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr int kLockTries = 4096;

}  // namespace

extern "C" int flock_int(int fd, int operation) {
  if (fd == 0) return 0;
  int error = 0;
  for (int i = 0; i < kLockTries; ++i) {
    if (plat_flock(fd, operation | LOCK_NB) == 0) return 0;
    error = errno;
    if (error != EAGAIN && error != EWOULDBLOCK) break;
    if (i + 1 < kLockTries) plat_usleep(1);
  }
  printf("failed to perform lock operation. errno %d\n", error);
  errno = error;
  return -1;
}
