/*
 * Opens device nodes for callers that must reach a real device and nothing else. Each opener
 * builds on the one before: the path is checked, the node opened, the descriptor checked again,
 * and for terminals the line settings read. character_device_check returns its error code, while
 * the openers return -1 and put the code in errno.
 */
#include "kiv_core/kiv_core_utils/CharacterDevice.h"

#include <errno.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>

#include "platform/platform.h"

extern "C" {

int character_device_check(const char *path) {
  if (!path) return EINVAL;
  struct stat st {};
  // A failed stat that leaves errno at 0 still reports ENOENT, because returning 0 would mean the
  // path is a character device.
  if (plat_stat(path, &st) != 0) return errno ? errno : ENOENT;
  return S_ISCHR(st.st_mode) ? 0 : ENODEV;
}

int open_character_device(const char *path, int flags) {
  // Checking before the open matters because opening alone can have effects: a FIFO opened for
  // reading, for example, can block until a writer appears.
  if (int error = character_device_check(path)) {
    errno = error;
    return -1;
  }
  int fd = plat_open(path, flags);
  if (fd < 0) return -1;
  struct stat st {};
  if (plat_fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    // Closing comes before errno is set, so the close cannot replace the code the caller reads.
    plat_close(fd);
    errno = ENODEV;
    return -1;
  }
  return fd;
}

int open_terminal_device(const char *path, int flags) {
  const int fd = open_character_device(path, flags);
  if (fd < 0) return -1;
  // What tcgetattr asks, through the seam, so that a simulated line can answer it.
  struct termios settings {};
  if (plat_ioctl(fd, TCGETS, &settings) != 0) {
    plat_close(fd);
    errno = ENOTTY;
    return -1;
  }
  return fd;
}

}  // extern "C"
