// Test controls of the platform seam, and the test state they set up.
#include "platform/platform_test.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <poll.h>
#include <sys/stat.h>

#include <stdexcept>

#include "platform/platform_test_state.h"

namespace plat_internal {

namespace {
// Stays null until the first test control runs; the seam's calls take null to mean that nothing is
// arranged.
TestState *g_state = nullptr;
}

TestState *state() { return g_state; }

// Creates the state on first use, so even a plain query such as Root() installs the test calls.
// The pointer is set before the install, so the installed calls find a state from the start.
TestState &state_for_test() {
  if (!g_state) {
    g_state = new TestState();  // lives for the rest of the test process
    plat_hook::install(test_calls());
  }
  return *g_state;
}

void count_file_open() {
  if (g_state) ++g_state->opens.files;
}

void count_dir_open() {
  if (g_state) ++g_state->opens.dirs;
}

void count_file_read() {
  if (g_state) ++g_state->opens.file_reads;
}

void count_dir_read() {
  if (g_state) ++g_state->opens.dir_reads;
}

void count_link_read() {
  if (g_state) ++g_state->opens.link_reads;
}

}  // namespace plat_internal

namespace plat_test {

using plat_internal::state_for_test;

// A hook that overrides nothing can still be opened, whatever the flags; its reads and writes then
// fail with EINVAL.
int DeviceHook::Open(int) { return 0; }
ssize_t DeviceHook::Read(void *, size_t) {
  errno = EINVAL;
  return -1;
}
ssize_t DeviceHook::Write(const void *, size_t) {
  errno = EINVAL;
  return -1;
}
ssize_t DeviceHook::Pread(void *, size_t, off_t) {
  errno = EINVAL;
  return -1;
}
ssize_t DeviceHook::Pwrite(const void *, size_t, off_t) {
  errno = EINVAL;
  return -1;
}
int DeviceHook::Ioctl(unsigned long, void *) {
  errno = ENOTTY;
  return -1;
}
void *DeviceHook::Mmap(size_t, int, int, off_t) {
  errno = ENODEV;
  return MAP_FAILED;
}
int DeviceHook::Munmap(void *, size_t) { return 0; }
mode_t DeviceHook::Mode() const { return S_IFCHR | 0600; }
// Readiness here does not depend on the clock, hence kNever. A wait for POLLIN is answered on
// poll_hooked's first pass, with the virtual clock unmoved.
short DeviceHook::Poll(short events, uint64_t, uint64_t *next) {
  *next = kNever;
  return static_cast<short>(events & (POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM));
}

void SetRoot(const std::string &root) {
  // Links are resolved because Realpath strips the root by comparing it with a fully resolved
  // path; a root reached through a link would never match. A missing root throws before any state
  // changes.
  char *canonical = realpath(root.c_str(), nullptr);
  if (!canonical) throw std::runtime_error("test root does not exist: " + root);
  std::string r = canonical;
  free(canonical);
  // An empty root means no redirection, which is what "/" amounts to.
  if (r == "/") r.clear();
  state_for_test().root = r;
}

void ClearRoot() { state_for_test().root.clear(); }
std::string Root() { return state_for_test().root; }

void AddHook(const std::string &path, std::shared_ptr<DeviceHook> hook) {
  // Replaces an earlier hook on the same path. Descriptors already open hold their own shared
  // pointer and stay with the old hook.
  state_for_test().hooks[path] = std::move(hook);
}

void RemoveHook(const std::string &path) { state_for_test().hooks.erase(path); }

size_t OpenHookedDescriptors() { return state_for_test().hooked_fds.size(); }
size_t OpenHookedMappings() { return state_for_test().hooked_maps.size(); }

OpenCounts Opens() { return state_for_test().opens; }
void ResetOpenCounts() { state_for_test().opens = OpenCounts{}; }

void RecordSleeps(bool on) { state_for_test().record_sleeps = on; }
std::vector<uint64_t> Sleeps() { return state_for_test().sleeps; }
void ClearSleeps() { state_for_test().sleeps.clear(); }
// Moves the clock without adding an entry to Sleeps().
void AdvanceClock(uint64_t usec) { state_for_test().virtual_usec += usec; }
uint64_t VirtualNow() { return state_for_test().virtual_usec; }
void SetClockStep(uint64_t usec) { state_for_test().clock_step_usec = usec; }
// Poll cuts this to whole milliseconds: 1500 gives a real wait of 1 ms, and anything under 1000
// gives none.
void SetRealWaitCap(uint64_t usec) { state_for_test().real_wait_cap_usec = usec; }

void SeedRandom(uint32_t seed) {
  auto &s = state_for_test();
  s.seeded = true;
  // Seeding again with the same value restarts the same sequence.
  s.rng.seed(seed);
}

void UnseedRandom() { state_for_test().seeded = false; }

void SetUid(uid_t uid) {
  auto &s = state_for_test();
  s.uid_set = true;
  s.uid = uid;
}

void ClearUid() { state_for_test().uid_set = false; }

void ResetCaches() { plat_hook::run_cache_resets(); }

void SetCommandResult(const std::string &output, int status) {
  auto &s = state_for_test();
  s.command_set = true;
  s.command_output = output;
  s.command_status = status;
}

void ClearCommandResult() { state_for_test().command_set = false; }

void ResetAll() {
  auto &s = state_for_test();
  s.root.clear();
  s.hooks.clear();
  // Drops the entries without calling the hooks' Close, and OpenHookedDescriptors() then gives 0,
  // so leak checks belong before this call.
  s.hooked_fds.clear();
  s.hooked_maps.clear();
  s.record_sleeps = false;
  s.sleeps.clear();
  s.virtual_usec = 0;
  s.clock_step_usec = 0;
  // Read from a fresh TestState, so the default is written in one place.
  s.real_wait_cap_usec = plat_internal::TestState().real_wait_cap_usec;
  s.seeded = false;
  s.uid_set = false;
  s.command_set = false;
  s.opens = OpenCounts{};
}

}  // namespace plat_test
