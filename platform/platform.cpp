// The seam's system side: each function calls the system, after consulting the test state
// when a test has set one up.
#include "platform/platform.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/platform_state.h"

using plat_internal::state;

namespace {

// Writes `path` (taken from "/" when relative) with every ".." that would climb above "/"
// dropped into `out`, as the system itself treats "/.." as "/", and gives the length.
// Everything else is kept as written, so symbolic links inside the path still resolve the
// way the kernel resolves them. `out` has room for strlen(path) + 2 characters and a NUL:
// the result adds at most a leading and a trailing '/'.
size_t write_without_climbs_above_root(const char *path, char *out) {
  size_t length = 0, depth = 0;
  const char *p = path;
  while (*p) {
    while (*p == '/') ++p;
    const char *end = p;
    while (*end && *end != '/') ++end;
    const size_t size = static_cast<size_t>(end - p);
    const char *component = p;
    p = end;
    if (size == 0) break;
    const bool dot = size == 1 && component[0] == '.';
    const bool dot_dot = size == 2 && component[0] == '.' && component[1] == '.';
    if (dot_dot) {
      if (depth == 0) continue;
      --depth;
    } else if (!dot) {
      ++depth;
    }
    out[length++] = '/';
    memcpy(out + length, component, size);
    length += size;
  }
  if (length == 0 || (path[0] && path[strlen(path) - 1] == '/')) out[length++] = '/';
  out[length] = '\0';
  return length;
}

// The path the system sees. Without a test root it is the caller's own text (a null path
// reads as the empty one), so a normal run copies nothing. Under a test root it is the
// path below the root, built on the stack (on the heap only when longer than any path the
// system takes); a path can never lead out of the root by "..": the machine's own files
// stay untouched while a root is set.
class SystemPath {
 public:
  explicit SystemPath(const char *path) {
    const plat_internal::TestState *s = state();
    if (!path) return;
    if (!s || s->root.empty()) {
      path_ = path;
      return;
    }
    if (!*path) return;  // names no file, as on the system (not the root directory)
    const std::string &root = s->root;
    const size_t need = root.size() + strlen(path) + 3;
    char *out = buffer_;
    if (need > sizeof buffer_) {
      heap_.resize(need);
      out = heap_.data();
    }
    memcpy(out, root.data(), root.size());
    if (path[0] == '/' && !strstr(path, "/.") && !strstr(path, "//")) {
      // Nothing to drop or join: the path as it stands (most paths are written so).
      const size_t size = strlen(path);
      memcpy(out + root.size(), path, size + 1);
      length_ = root.size() + size;
    } else {
      length_ = root.size() + write_without_climbs_above_root(path, out + root.size());
    }
    path_ = out;
    built_ = true;
  }
  SystemPath(const SystemPath &) = delete;
  SystemPath &operator=(const SystemPath &) = delete;

  const char *c_str() const { return path_; }
  size_t size() const { return built_ ? length_ : strlen(path_); }

 private:
  const char *path_ = "";
  size_t length_ = 0;
  bool built_ = false;
  char buffer_[PATH_MAX];
  std::string heap_;
};

std::shared_ptr<plat_test::DeviceHook> hook_for_path(const char *path) {
  plat_internal::TestState *s = state();
  if (!s || !path) return nullptr;
  auto it = s->hooks.find(path);
  return it == s->hooks.end() ? nullptr : it->second;
}

std::shared_ptr<plat_test::DeviceHook> hook_for_fd(int fd) {
  plat_internal::TestState *s = state();
  if (!s) return nullptr;
  auto it = s->hooked_fds.find(fd);
  return it == s->hooked_fds.end() ? nullptr : it->second;
}

int stat_hooked(const plat_test::DeviceHook &hook, struct stat *st) {
  memset(st, 0, sizeof(*st));
  st->st_mode = hook.Mode();
  st->st_nlink = 1;
  return 0;
}

// Opens a system path (already counted): by its hook when one serves it, else under the
// root.
int open_path(const char *path, int flags, mode_t mode) {
  if (auto hook = hook_for_path(path)) {
    if (hook->Open(flags) != 0) return -1;
    // A real descriptor, so numbers stay unique and leaks stay visible.
    int fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      int saved = errno;
      hook->Close();
      errno = saved;
      return -1;
    }
    state()->hooked_fds[fd] = hook;
    return fd;
  }
  return open(SystemPath(path).c_str(), flags, mode);
}

// Whether a name has a ".." component (which could climb out of a test root).
bool climbs(const char *name) {
  for (const char *at = strstr(name, ".."); at; at = strstr(at + 2, "..")) {
    const bool starts = at == name || at[-1] == '/';
    const bool ends = at[2] == '\0' || at[2] == '/';
    if (starts && ends) return true;
  }
  return false;
}

}  // namespace

extern "C" {

int plat_open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  plat_internal::count_file_open();
  return open_path(path, flags, mode);
}

int plat_open_dir(const char *path) {
  plat_internal::count_dir_open();
  const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  plat_internal::TestState *s = state();
  if (s && fd >= 0) s->dir_paths[fd] = path;
  return fd;
}

int plat_openat(int dir_fd, const char *name, int flags) {
  if (flags & O_DIRECTORY)
    plat_internal::count_dir_open();
  else
    plat_internal::count_file_open();
  plat_internal::TestState *s = state();
  if (!s || !name) return openat(dir_fd, name, flags);
  if (name[0] == '/') return open_path(name, flags, 0);
  const auto dir = s->dir_paths.find(dir_fd);
  if (dir == s->dir_paths.end()) return openat(dir_fd, name, flags);
  // In a test the name's system path decides when a hook may serve it or the name could
  // climb out of the root; a directory keeps its path for the names opened inside it.
  const bool climbing = climbs(name);
  if (s->hooks.empty() && !climbing && !(flags & O_DIRECTORY)) return openat(dir_fd, name, flags);
  std::string path = dir->second + "/" + name;
  const bool by_path = climbing || hook_for_path(path.c_str());
  const int fd = by_path ? open_path(path.c_str(), flags, 0) : openat(dir_fd, name, flags);
  if (fd >= 0 && (flags & O_DIRECTORY)) s->dir_paths[fd] = std::move(path);
  return fd;
}

ssize_t plat_read_dir(int dir_fd, void *buf, size_t size) {
  plat_internal::count_dir_read();
  return getdents64(dir_fd, buf, size);
}

int plat_close(int fd) {
  if (plat_internal::TestState *s = state()) s->dir_paths.erase(fd);
  if (auto hook = hook_for_fd(fd)) {
    state()->hooked_fds.erase(fd);
    hook->Close();
  }
  return close(fd);
}

ssize_t plat_read(int fd, void *buf, size_t count) {
  plat_internal::count_file_read();
  if (auto hook = hook_for_fd(fd)) return hook->Read(buf, count);
  return read(fd, buf, count);
}

ssize_t plat_write(int fd, const void *buf, size_t count) {
  if (auto hook = hook_for_fd(fd)) return hook->Write(buf, count);
  return write(fd, buf, count);
}

ssize_t plat_pread(int fd, void *buf, size_t count, off_t offset) {
  plat_internal::count_file_read();
  if (auto hook = hook_for_fd(fd)) return hook->Pread(buf, count, offset);
  return pread(fd, buf, count, offset);
}

ssize_t plat_pwrite(int fd, const void *buf, size_t count, off_t offset) {
  if (auto hook = hook_for_fd(fd)) return hook->Pwrite(buf, count, offset);
  return pwrite(fd, buf, count, offset);
}

int plat_ioctl(int fd, unsigned long request, void *arg) {
  if (auto hook = hook_for_fd(fd)) return hook->Ioctl(request, arg);
  return ioctl(fd, request, arg);
}

void *plat_mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (auto hook = hook_for_fd(fd)) {
    void *p = hook->Mmap(length, prot, flags, offset);
    if (p != MAP_FAILED) state()->hooked_maps[p] = hook;
    return p;
  }
  return mmap(addr, length, prot, flags, fd, offset);
}

int plat_munmap(void *addr, size_t length) {
  plat_internal::TestState *s = state();
  if (s) {
    auto it = s->hooked_maps.find(addr);
    if (it != s->hooked_maps.end()) {
      auto hook = it->second;
      s->hooked_maps.erase(it);
      return hook->Munmap(addr, length);
    }
  }
  return munmap(addr, length);
}

int plat_flock(int fd, int operation) { return flock(fd, operation); }

FILE *plat_fopen(const char *path, const char *mode) {
  plat_internal::count_file_open();
  return fopen(SystemPath(path).c_str(), mode);
}

int plat_stat(const char *path, struct stat *st) {
  if (auto hook = hook_for_path(path)) return stat_hooked(*hook, st);
  return stat(SystemPath(path).c_str(), st);
}

int plat_lstat(const char *path, struct stat *st) {
  if (auto hook = hook_for_path(path)) return stat_hooked(*hook, st);
  return lstat(SystemPath(path).c_str(), st);
}

int plat_fstat(int fd, struct stat *st) {
  if (auto hook = hook_for_fd(fd)) return stat_hooked(*hook, st);
  return fstat(fd, st);
}

ssize_t plat_readlink(const char *path, char *buf, size_t size) {
  plat_internal::count_link_read();
  return readlink(SystemPath(path).c_str(), buf, size);
}

ssize_t plat_readlinkat(int dir_fd, const char *name, char *buf, size_t size) {
  plat_internal::count_link_read();
  plat_internal::TestState *s = state();
  if (!s || !name) return readlinkat(dir_fd, name, buf, size);
  if (name[0] == '/') return readlink(SystemPath(name).c_str(), buf, size);
  // In a test a name that could climb out of the root is read by its system path.
  const auto dir = s->dir_paths.find(dir_fd);
  if (dir == s->dir_paths.end() || !climbs(name)) return readlinkat(dir_fd, name, buf, size);
  return readlink(SystemPath((dir->second + "/" + name).c_str()).c_str(), buf, size);
}

char *plat_realpath(const char *path, char *resolved) {
  const plat_internal::TestState *s = state();
  if (!s || s->root.empty()) return realpath(path, resolved);
  char *full = realpath(SystemPath(path).c_str(), nullptr);
  if (!full) return nullptr;
  const std::string &root = s->root;
  std::string result;
  if (strncmp(full, root.c_str(), root.size()) == 0 &&
      (full[root.size()] == '/' || full[root.size()] == '\0')) {
    result = full[root.size()] ? full + root.size() : "/";
  }
  free(full);
  if (result.empty()) {  // a link led out of the test tree: that is not the tree's file
    errno = ENOENT;
    return nullptr;
  }
  if (result.size() >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (!resolved) return strdup(result.c_str());
  memcpy(resolved, result.c_str(), result.size() + 1);
  return resolved;
}

DIR *plat_opendir(const char *path) {
  plat_internal::count_dir_open();
  return opendir(SystemPath(path).c_str());
}

struct dirent *plat_readdir(DIR *dir) {
  return readdir(dir);
}

int plat_closedir(DIR *dir) { return closedir(dir); }

int plat_access(const char *path, int mode) {
  if (hook_for_path(path)) return 0;
  return access(SystemPath(path).c_str(), mode);
}

int plat_unlink(const char *path) { return unlink(SystemPath(path).c_str()); }

int plat_mkdir(const char *path, mode_t mode) { return mkdir(SystemPath(path).c_str(), mode); }

int plat_resolve_path(const char *path, char *out, size_t out_size) {
  const SystemPath m(path);
  if (!out || m.size() + 1 > out_size) {
    errno = ERANGE;
    return -1;
  }
  memcpy(out, m.c_str(), m.size() + 1);
  return 0;
}

void *plat_dlopen(const char *name, int flags) {
  if (name && strchr(name, '/')) return dlopen(SystemPath(name).c_str(), flags);
  return dlopen(name, flags);
}

void plat_prepare_large_array(void *addr, size_t length) {
  const size_t kLargePage = 2 * 1024 * 1024;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t start = (reinterpret_cast<uintptr_t>(addr) + page - 1) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(addr) + length) & ~(page - 1);
  if (!addr || length < kLargePage || end <= start) return;
  const int saved = errno;
  madvise(reinterpret_cast<void *>(start), end - start, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
  madvise(reinterpret_cast<void *>(start), end - start, MADV_POPULATE_WRITE);
#endif
  errno = saved;
}

static bool record_sleep(uint64_t usec) {
  plat_internal::TestState *s = state();
  if (!s || !s->record_sleeps) return false;
  s->sleeps.push_back(usec);
  s->virtual_usec += usec;
  return true;
}

// True when every descriptor of a wait is served by a hook (or there is none to wait on).
static bool only_hooked(const struct pollfd *fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i)
    if (fds[i].fd >= 0 && !hook_for_fd(fds[i].fd)) return false;
  return true;
}

// A wait on hooked descriptors, on the virtual clock: the hooks say when they are ready and
// the clock moves there, or to the time-out, at once.
static int poll_hooked(plat_internal::TestState &s, struct pollfd *fds, nfds_t count, int timeout_ms) {
  const uint64_t start = s.virtual_usec;
  const uint64_t deadline =
      timeout_ms < 0 ? plat_test::kNever : start + static_cast<uint64_t>(timeout_ms) * 1000;
  for (;;) {
    int ready = 0;
    uint64_t next = plat_test::kNever;
    for (nfds_t i = 0; i < count; ++i) {
      fds[i].revents = 0;
      if (fds[i].fd < 0) continue;
      uint64_t change = plat_test::kNever;
      const short always = POLLHUP | POLLERR | POLLNVAL;
      fds[i].revents = static_cast<short>(hook_for_fd(fds[i].fd)->Poll(fds[i].events, s.virtual_usec, &change) &
                                          (fds[i].events | always));
      if (fds[i].revents) ++ready;
      next = std::min(next, std::max(change, s.virtual_usec + 1));
    }
    if (ready || next >= deadline) {
      if (!ready && deadline == plat_test::kNever) {
        errno = EDEADLK;  // nothing would ever end this wait
        return -1;
      }
      if (!ready) s.virtual_usec = deadline;
      if (s.virtual_usec > start) s.sleeps.push_back(s.virtual_usec - start);
      return ready;
    }
    s.virtual_usec = next;
  }
}

ssize_t plat_recv(int fd, void *buf, size_t count, int flags) { return recv(fd, buf, count, flags); }

int plat_poll(struct pollfd *fds, nfds_t count, int timeout_ms) {
  plat_internal::TestState *s = state();
  if (!s || !s->record_sleeps) return poll(fds, count, timeout_ms);
  if (only_hooked(fds, count)) return poll_hooked(*s, fds, count, timeout_ms);
  if (timeout_ms < 0) return poll(fds, count, timeout_ms);
  const uint64_t wanted = static_cast<uint64_t>(timeout_ms) * 1000;
  const uint64_t cap = std::min(wanted, s->real_wait_cap_usec);
  int ready = poll(fds, count, static_cast<int>(cap / 1000));
  if (ready == 0) record_sleep(wanted);
  return ready;
}

int plat_usleep(unsigned long usec) {
  if (record_sleep(usec)) return 0;
  struct timespec ts = {static_cast<time_t>(usec / 1000000), static_cast<long>(usec % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0) {
    if (errno != EINTR) return -1;
  }
  return 0;
}

unsigned int plat_sleep(unsigned int seconds) {
  if (record_sleep(static_cast<uint64_t>(seconds) * 1000000)) return 0;
  return sleep(seconds);
}

int plat_nanosleep(const struct timespec *req, struct timespec *rem) {
  if (req && req->tv_sec >= 0 && req->tv_nsec >= 0 &&
      record_sleep(static_cast<uint64_t>(req->tv_sec) * 1000000 +
                   static_cast<uint64_t>(req->tv_nsec) / 1000)) {
    if (rem) *rem = {0, 0};
    return 0;
  }
  return nanosleep(req, rem);
}

int plat_clock_gettime(clockid_t clock, struct timespec *ts) {
  plat_internal::TestState *s = state();
  if (s && s->record_sleeps && ts) {
    ts->tv_sec = static_cast<time_t>(s->virtual_usec / 1000000);
    ts->tv_nsec = static_cast<long>(s->virtual_usec % 1000000) * 1000;
    s->virtual_usec += s->clock_step_usec;
    return 0;
  }
  return clock_gettime(clock, ts);
}

time_t plat_time(time_t *out) {
  const plat_internal::TestState *s = state();
  if (s && s->record_sleeps) {
    time_t t = static_cast<time_t>(s->virtual_usec / 1000000);
    if (out) *out = t;
    return t;
  }
  return time(out);
}

long plat_random(void) {
  plat_internal::TestState *s = state();
  if (s && s->seeded) return static_cast<long>(s->rng() % (static_cast<uint32_t>(RAND_MAX) + 1u));
  return random();
}

void plat_srandom(unsigned int seed) {
  const plat_internal::TestState *s = state();
  if (s && s->seeded) return;
  srandom(seed);
}

uid_t plat_getuid(void) {
  const plat_internal::TestState *s = state();
  return (s && s->uid_set) ? s->uid : getuid();
}

uid_t plat_geteuid(void) {
  const plat_internal::TestState *s = state();
  return (s && s->uid_set) ? s->uid : geteuid();
}

pid_t plat_getpid(void) { return getpid(); }

void plat_register_cache_reset(void (*reset)(void)) {
  auto &resets = plat_internal::cache_resets();
  if (reset && std::find(resets.begin(), resets.end(), reset) == resets.end())
    resets.push_back(reset);
}

}  // extern "C"
