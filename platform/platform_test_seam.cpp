// The seam's calls as a test arranges them: paths under the test root, simulated devices
// behind hooked paths, sleeps recorded on a virtual clock, seeded random numbers, an
// overridden user id and served command results. Put in place by the first test control
// (platform_test.cpp); a normal run never has this file.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/platform_test_state.h"
#include "platform/seam_hook.h"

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

bool record_sleep(uint64_t usec) {
  plat_internal::TestState *s = state();
  if (!s || !s->record_sleeps) return false;
  s->sleeps.push_back(usec);
  s->virtual_usec += usec;
  return true;
}

// True when every descriptor of a wait is served by a hook (or there is none to wait on).
bool only_hooked(const struct pollfd *fds, nfds_t count) {
  for (nfds_t i = 0; i < count; ++i)
    if (fds[i].fd >= 0 && !hook_for_fd(fds[i].fd)) return false;
  return true;
}

// A wait on hooked descriptors, on the virtual clock: the hooks say when they are ready and
// the clock moves there, or to the time-out, at once.
int poll_hooked(plat_internal::TestState &s, struct pollfd *fds, nfds_t count, int timeout_ms) {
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

// The seam's calls while a test state exists: each as the system does it, after the test
// state has had its say.
class TestCalls final : public plat_hook::Calls {
 public:
  int Open(const char *path, int flags, mode_t mode) override {
    plat_internal::count_file_open();
    return open_path(path, flags, mode);
  }

  int OpenDir(const char *path) override {
    plat_internal::count_dir_open();
    const int fd = open(SystemPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    plat_internal::TestState *s = state();
    if (s && fd >= 0) s->dir_paths[fd] = path;
    return fd;
  }

  int OpenAt(int dir_fd, const char *name, int flags) override {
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

  ssize_t ReadDir(int dir_fd, void *buf, size_t size) override {
    plat_internal::count_dir_read();
    return getdents64(dir_fd, buf, size);
  }

  int Close(int fd) override {
    if (plat_internal::TestState *s = state()) s->dir_paths.erase(fd);
    if (auto hook = hook_for_fd(fd)) {
      state()->hooked_fds.erase(fd);
      hook->Close();
    }
    return close(fd);
  }

  ssize_t Read(int fd, void *buf, size_t count) override {
    plat_internal::count_file_read();
    if (auto hook = hook_for_fd(fd)) return hook->Read(buf, count);
    return read(fd, buf, count);
  }

  ssize_t Write(int fd, const void *buf, size_t count) override {
    if (auto hook = hook_for_fd(fd)) return hook->Write(buf, count);
    return write(fd, buf, count);
  }

  ssize_t Pread(int fd, void *buf, size_t count, off_t offset) override {
    plat_internal::count_file_read();
    if (auto hook = hook_for_fd(fd)) return hook->Pread(buf, count, offset);
    return pread(fd, buf, count, offset);
  }

  ssize_t Pwrite(int fd, const void *buf, size_t count, off_t offset) override {
    if (auto hook = hook_for_fd(fd)) return hook->Pwrite(buf, count, offset);
    return pwrite(fd, buf, count, offset);
  }

  int Ioctl(int fd, unsigned long request, void *arg) override {
    if (auto hook = hook_for_fd(fd)) return hook->Ioctl(request, arg);
    return ioctl(fd, request, arg);
  }

  void *Mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset) override {
    if (auto hook = hook_for_fd(fd)) {
      void *p = hook->Mmap(length, prot, flags, offset);
      if (p != MAP_FAILED) state()->hooked_maps[p] = hook;
      return p;
    }
    return mmap(addr, length, prot, flags, fd, offset);
  }

  int Munmap(void *addr, size_t length) override {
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

  FILE *Fopen(const char *path, const char *mode) override {
    plat_internal::count_file_open();
    return fopen(SystemPath(path).c_str(), mode);
  }

  int Stat(const char *path, struct stat *st) override {
    if (auto hook = hook_for_path(path)) return stat_hooked(*hook, st);
    return stat(SystemPath(path).c_str(), st);
  }

  int Lstat(const char *path, struct stat *st) override {
    if (auto hook = hook_for_path(path)) return stat_hooked(*hook, st);
    return lstat(SystemPath(path).c_str(), st);
  }

  int Fstat(int fd, struct stat *st) override {
    if (auto hook = hook_for_fd(fd)) return stat_hooked(*hook, st);
    return fstat(fd, st);
  }

  ssize_t Readlink(const char *path, char *buf, size_t size) override {
    plat_internal::count_link_read();
    return readlink(SystemPath(path).c_str(), buf, size);
  }

  ssize_t Readlinkat(int dir_fd, const char *name, char *buf, size_t size) override {
    plat_internal::count_link_read();
    plat_internal::TestState *s = state();
    if (!s || !name) return readlinkat(dir_fd, name, buf, size);
    if (name[0] == '/') return readlink(SystemPath(name).c_str(), buf, size);
    // In a test a name that could climb out of the root is read by its system path.
    const auto dir = s->dir_paths.find(dir_fd);
    if (dir == s->dir_paths.end() || !climbs(name)) return readlinkat(dir_fd, name, buf, size);
    return readlink(SystemPath((dir->second + "/" + name).c_str()).c_str(), buf, size);
  }

  char *Realpath(const char *path, char *resolved) override {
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

  DIR *Opendir(const char *path) override {
    plat_internal::count_dir_open();
    return opendir(SystemPath(path).c_str());
  }

  int Access(const char *path, int mode) override {
    if (hook_for_path(path)) return 0;
    return access(SystemPath(path).c_str(), mode);
  }

  int Unlink(const char *path) override { return unlink(SystemPath(path).c_str()); }

  int Mkdir(const char *path, mode_t mode) override { return mkdir(SystemPath(path).c_str(), mode); }

  int ResolvePath(const char *path, char *out, size_t out_size) override {
    const SystemPath m(path);
    if (!out || m.size() + 1 > out_size) {
      errno = ERANGE;
      return -1;
    }
    memcpy(out, m.c_str(), m.size() + 1);
    return 0;
  }

  void *Dlopen(const char *name, int flags) override {
    if (name && strchr(name, '/')) return dlopen(SystemPath(name).c_str(), flags);
    return dlopen(name, flags);
  }

  int Poll(struct pollfd *fds, nfds_t count, int timeout_ms) override {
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

  bool RecordSleep(uint64_t usec) override { return record_sleep(usec); }

  bool ClockGettime(struct timespec *ts) override {
    plat_internal::TestState *s = state();
    if (!s || !s->record_sleeps || !ts) return false;
    ts->tv_sec = static_cast<time_t>(s->virtual_usec / 1000000);
    ts->tv_nsec = static_cast<long>(s->virtual_usec % 1000000) * 1000;
    s->virtual_usec += s->clock_step_usec;
    return true;
  }

  bool Time(time_t *now) override {
    const plat_internal::TestState *s = state();
    if (!s || !s->record_sleeps) return false;
    *now = static_cast<time_t>(s->virtual_usec / 1000000);
    return true;
  }

  bool Random(long *value) override {
    plat_internal::TestState *s = state();
    if (!s || !s->seeded) return false;
    *value = static_cast<long>(s->rng() % (static_cast<uint32_t>(RAND_MAX) + 1u));
    return true;
  }

  bool KeepSeed() override {
    const plat_internal::TestState *s = state();
    return s && s->seeded;
  }

  bool Uid(uid_t *uid) override {
    const plat_internal::TestState *s = state();
    if (!s || !s->uid_set) return false;
    *uid = s->uid;
    return true;
  }

  // A result served by a test: the first line of its output and its status, no shell.
  bool CommandResult(char *line, size_t capacity, size_t *length, int *status) override {
    const plat_internal::TestState *s = state();
    if (!s || !s->command_set) return false;
    const std::string &out = s->command_output;
    size_t end = out.find('\n');
    end = end == std::string::npos ? out.size() : end + 1;
    *length = std::min(end, capacity);
    memcpy(line, out.data(), *length);
    *status = s->command_status;
    return true;
  }
};

}  // namespace

namespace plat_internal {

plat_hook::Calls *test_calls() {
  static TestCalls calls;
  return &calls;
}

}  // namespace plat_internal
