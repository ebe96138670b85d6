// The seam's one hook point. The seam's test half (platform_test.h, a library only tests and
// the simulator link) puts a hook here when a test first touches one of its controls; from
// then on the seam functions hand their calls to it. A normal run puts none: each function
// then calls the system directly.
#ifndef BRENMOOR_PLATFORM_SEAM_HOOK_H
#define BRENMOOR_PLATFORM_SEAM_HOOK_H

#include <dirent.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

namespace plat_hook {

// Files, names and waits: each does what the seam function of the same name does in a test.
class Calls {
 public:
  virtual int Open(const char *path, int flags, mode_t mode) = 0;
  virtual int OpenDir(const char *path) = 0;
  virtual int OpenAt(int dir_fd, const char *name, int flags) = 0;
  virtual ssize_t ReadDir(int dir_fd, void *buf, size_t size) = 0;
  virtual int Close(int fd) = 0;
  virtual ssize_t Read(int fd, void *buf, size_t count) = 0;
  virtual ssize_t Write(int fd, const void *buf, size_t count) = 0;
  virtual ssize_t Pread(int fd, void *buf, size_t count, off_t offset) = 0;
  virtual ssize_t Pwrite(int fd, const void *buf, size_t count, off_t offset) = 0;
  virtual int Ioctl(int fd, unsigned long request, void *arg) = 0;
  virtual void *Mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) = 0;
  virtual int Munmap(void *addr, size_t length) = 0;
  virtual FILE *Fopen(const char *path, const char *mode) = 0;
  virtual int Stat(const char *path, struct stat *st) = 0;
  virtual int Lstat(const char *path, struct stat *st) = 0;
  virtual int Fstat(int fd, struct stat *st) = 0;
  virtual ssize_t Readlink(const char *path, char *buf, size_t size) = 0;
  virtual ssize_t Readlinkat(int dir_fd, const char *name, char *buf, size_t size) = 0;
  virtual char *Realpath(const char *path, char *resolved) = 0;
  virtual DIR *Opendir(const char *path) = 0;
  virtual int Access(const char *path, int mode) = 0;
  virtual int Unlink(const char *path) = 0;
  virtual int Mkdir(const char *path, mode_t mode) = 0;
  virtual int ResolvePath(const char *path, char *out, size_t out_size) = 0;
  virtual void *Dlopen(const char *name, int flags) = 0;
  virtual int Poll(struct pollfd *fds, nfds_t count, int timeout_ms) = 0;

  // Time, randomness, identity and commands: true when the test answers (then the seam
  // function gives that answer), false when the system does.
  virtual bool RecordSleep(uint64_t usec) = 0;
  virtual bool ClockGettime(struct timespec *ts) = 0;
  virtual bool Time(time_t *now) = 0;
  virtual bool Random(long *value) = 0;
  virtual bool KeepSeed() = 0;
  virtual bool Uid(uid_t *uid) = 0;
  virtual bool CommandResult(char *line, size_t capacity, size_t *length, int *status) = 0;

 protected:
  ~Calls() = default;
};

// The hook in place; null in a normal run.
Calls *calls();
// Puts `hook` in place for the rest of the process.
void install(Calls *hook);

// Calls every function registered with plat_register_cache_reset, in the order of
// registration.
void run_cache_resets();

}  // namespace plat_hook

#endif
