// The seam's system side: each function calls the system directly, unless the seam's test
// half has put its hook in place (seam_hook.h), which then answers the call.
#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/seam_hook.h"

namespace {

// Null sends the calls to the system. The pointer is borrowed: nothing here deletes the hook, so
// it must stay alive for as long as it is installed.
plat_hook::Calls *g_hook = nullptr;

// A function-local static is built at first use, so a static initializer in another source file
// can register a reset whatever the initialization order.
std::vector<void (*)()> &cache_resets() {
  static std::vector<void (*)()> resets;
  return resets;
}

// A null path names no file, as the empty one does.
const char *named(const char *path) { return path ? path : ""; }

}  // namespace

namespace plat_hook {

Calls *calls() { return g_hook; }

// Passing null brings the direct system calls back. The cache resets are not run here; that takes
// a separate call to run_cache_resets.
void install(Calls *hook) { g_hook = hook; }

// Runs in registration order. A reset must not register a new one, as growing the vector would
// invalidate this loop's iterators.
void run_cache_resets() {
  for (auto reset : cache_resets()) reset();
}

}  // namespace plat_hook

extern "C" {

int plat_open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  if (g_hook) return g_hook->Open(path, flags, mode);
  return open(named(path), flags, mode);
}

// O_DIRECTORY makes the open fail on anything but a directory, and O_CLOEXEC keeps the descriptor
// from passing to an executed program. The descriptor suits plat_read_dir and plat_openat.
int plat_open_dir(const char *path) {
  if (g_hook) return g_hook->OpenDir(path);
  return open(named(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int plat_openat(int dir_fd, const char *name, int flags) {
  if (g_hook) return g_hook->OpenAt(dir_fd, name, flags);
  return openat(dir_fd, name, flags);
}

// Fills buf with raw, variable-length getdents64 records and advances the directory position, so
// the caller repeats the call until it gives 0.
ssize_t plat_read_dir(int dir_fd, void *buf, size_t size) {
  if (g_hook) return g_hook->ReadDir(dir_fd, buf, size);
  return getdents64(dir_fd, buf, size);
}

int plat_close(int fd) {
  if (g_hook) return g_hook->Close(fd);
  return close(fd);
}

// Short counts and EINTR are passed on as they come; there is no retry here, nor in the write and
// positioned variants below.
ssize_t plat_read(int fd, void *buf, size_t count) {
  if (g_hook) return g_hook->Read(fd, buf, count);
  return read(fd, buf, count);
}

ssize_t plat_write(int fd, const void *buf, size_t count) {
  if (g_hook) return g_hook->Write(fd, buf, count);
  return write(fd, buf, count);
}

ssize_t plat_pread(int fd, void *buf, size_t count, off_t offset) {
  if (g_hook) return g_hook->Pread(fd, buf, count, offset);
  return pread(fd, buf, count, offset);
}

ssize_t plat_pwrite(int fd, const void *buf, size_t count, off_t offset) {
  if (g_hook) return g_hook->Pwrite(fd, buf, count, offset);
  return pwrite(fd, buf, count, offset);
}

int plat_ioctl(int fd, unsigned long request, void *arg) {
  if (g_hook) return g_hook->Ioctl(fd, request, arg);
  return ioctl(fd, request, arg);
}

// Failure is MAP_FAILED, not null, as with mmap itself.
void *plat_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (g_hook) return g_hook->Mmap(addr, length, prot, flags, fd, offset);
  return mmap(addr, length, prot, flags, fd, offset);
}

int plat_munmap(void *addr, size_t length) {
  if (g_hook) return g_hook->Munmap(addr, length);
  return munmap(addr, length);
}

// Has no hook: even with one installed the lock is taken by the kernel, so the descriptor must be
// a real one.
int plat_flock(int fd, int operation) { return flock(fd, operation); }

FILE *plat_fopen(const char *path, const char *mode) {
  if (g_hook) return g_hook->Fopen(path, mode);
  return fopen(named(path), mode);
}

int plat_stat(const char *path, struct stat *st) {
  if (g_hook) return g_hook->Stat(path, st);
  return stat(named(path), st);
}

int plat_lstat(const char *path, struct stat *st) {
  if (g_hook) return g_hook->Lstat(path, st);
  return lstat(named(path), st);
}

int plat_fstat(int fd, struct stat *st) {
  if (g_hook) return g_hook->Fstat(fd, st);
  return fstat(fd, st);
}

// The result is not null-terminated and is cut without an error when buf is too small; the caller
// must use the returned length.
ssize_t plat_readlink(const char *path, char *buf, size_t size) {
  if (g_hook) return g_hook->Readlink(path, buf, size);
  return readlink(named(path), buf, size);
}

ssize_t plat_readlinkat(int dir_fd, const char *name, char *buf, size_t size) {
  if (g_hook) return g_hook->Readlinkat(dir_fd, name, buf, size);
  return readlinkat(dir_fd, name, buf, size);
}

// The path goes through unchanged here, so null fails with EINVAL instead of the ENOENT an empty
// name gives. With a null resolved, the system call's result is allocated and the caller frees it.
char *plat_realpath(const char *path, char *resolved) {
  if (g_hook) return g_hook->Realpath(path, resolved);
  return realpath(path, resolved);
}

DIR *plat_opendir(const char *path) {
  if (g_hook) return g_hook->Opendir(path);
  return opendir(named(path));
}

// Goes to the system even when a hook is installed, as does plat_closedir, so a hook's Opendir
// must return a genuine DIR. Null means the end or an error; clearing errno beforehand tells them
// apart.
struct dirent *plat_readdir(DIR *dir) {
  return readdir(dir);
}

int plat_closedir(DIR *dir) { return closedir(dir); }

int plat_access(const char *path, int mode) {
  if (g_hook) return g_hook->Access(path, mode);
  return access(named(path), mode);
}

int plat_unlink(const char *path) {
  if (g_hook) return g_hook->Unlink(path);
  return unlink(named(path));
}

int plat_mkdir(const char *path, mode_t mode) {
  if (g_hook) return g_hook->Mkdir(path, mode);
  return mkdir(named(path), mode);
}

// Without a hook the path is copied as it is: no links are followed and the file need not exist. A
// null path gives an empty string.
int plat_resolve_path(const char *path, char *out, size_t out_size) {
  if (g_hook) return g_hook->ResolvePath(path, out, out_size);
  const size_t size = strlen(named(path));
  // The terminator counts: "/dev" needs an out_size of 5. On failure out is left unwritten.
  if (!out || size + 1 > out_size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(out, named(path), size + 1);
  return 0;
}

void *plat_dlopen(const char *name, int flags) {
  if (g_hook) return g_hook->Dlopen(name, flags);
  return dlopen(name, flags);
}

// Advice for big arrays; the contents stay as they are, and failure is not reported because the
// memory works without it.
void plat_prepare_large_array(void *addr, size_t length) {
  const size_t kLargePage = 2 * 1024 * 1024;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end down, so that just pages wholly inside the array are
  // touched. With 4096-byte pages, address 0x10010 and length 0x200000 give 0x11000 to 0x210000.
  const uintptr_t start = (reinterpret_cast<uintptr_t>(addr) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(addr) + length) & ~(page - 1);
  if (!addr || length < kLargePage || end <= start) return;
  const int saved = errno;
  // The huge-page advice comes first so that the populating step, where available, can already
  // fault the range in with large pages.
  madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#endif
  // Hides a failed madvise from callers that look at errno afterwards.
  errno = saved;
}

ssize_t plat_recv(int fd, void *buf, size_t count, int flags) { return recv(fd, buf, count, flags); }

int plat_poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
  if (g_hook) return g_hook->Poll(fds, count, timeout_ms);
  return poll(fds, count, timeout_ms);
}

int plat_usleep(unsigned long usec) {
  if (g_hook && g_hook->RecordSleep(usec)) return 0;
  // Splits into seconds and nanoseconds, as tv_nsec must stay below one second: 1500000 becomes 1
  // s and 500000000 ns.
  struct timespec ts = {static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
  // nanosleep writes the time left back into ts, so a signal makes the loop sleep the remainder
  // and not the whole time again.
  while (nanosleep(&ts, &ts) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

// Widened before multiplying, as 5000 seconds in microseconds already exceeds 32 bits. Unlike
// plat_usleep, the system route may return early on a signal, with the seconds left.
unsigned int plat_sleep(unsigned int seconds) {
  if (g_hook && g_hook->RecordSleep(static_cast<uint64_t>(seconds) * 1000000)) return 0;
  return sleep(seconds);
}

int plat_nanosleep(const struct timespec *req, struct timespec *rem) {
  // Null or negative requests skip the hook, so the system call reports their error. The hook
  // counts whole microseconds: 1500 ns is recorded as 1.
  if (g_hook && req && req->tv_sec >= 0 && req->tv_nsec >= 0 &&
      g_hook->RecordSleep(static_cast<uint64_t>(req->tv_sec) * 1000000 +
                          static_cast<uint64_t>(req->tv_nsec) / 1000)) {
    if (rem) *rem = {0, 0};
    return 0;
  }
  return nanosleep(req, rem);
}

// The hook is not told which clock was asked for. When it declines, the system answers.
int plat_clock_gettime(clockid_t clock, struct timespec *ts) {
  if (g_hook && g_hook->ClockGettime(ts)) return 0;
  return clock_gettime(clock, ts);
}

time_t plat_time(time_t *out) {
  // A local takes the hook's answer because out may be null.
  time_t now = 0;
  if (g_hook && g_hook->Time(&now)) {
    if (out) *out = now;
    return now;
  }
  return time(out);
}

long plat_random(void) {
  long value = 0;
  if (g_hook && g_hook->Random(&value)) return value;
  return random();
}

// A hook that keeps the seed leaves the generator's state alone, so the sequence plat_random draws
// from the system is not restarted.
void plat_srandom(unsigned int seed) {
  if (g_hook && g_hook->KeepSeed()) return;
  srandom(seed);
}

// The same hook call answers for the real and the effective user, without learning which was
// asked.
uid_t plat_getuid(void) {
  uid_t uid = 0;
  return (g_hook && g_hook->Uid(&uid)) ? uid : getuid();
}

uid_t plat_geteuid(void) {
  uid_t uid = 0;
  return (g_hook && g_hook->Uid(&uid)) ? uid : geteuid();
}

pid_t plat_getpid(void) { return getpid(); }

// Null and repeated registrations are dropped, so a caller may register on each use and its reset
// still runs once per round. There is no way to unregister: the function must stay callable.
void plat_register_cache_reset(void (*reset)(void)) {
  auto &resets = cache_resets();
  if (reset && std::find(resets.begin(), resets.end(), reset) == resets.end())
    resets.push_back(reset);
}

}  // extern "C"
