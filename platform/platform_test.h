// Test controls of the platform seam: its test half, a library of its own
// (brenmoor_platform_test) that only tests and the simulator link. The shipped binary has
// none of it, so there the seam stays a direct pass-through.
#ifndef BRENMOOR_PLATFORM_PLATFORM_TEST_H
#define BRENMOOR_PLATFORM_PLATFORM_TEST_H

// Only a target that links the test half sees this (brenmoor_library's TEST_HALF): the
// product cannot take the header without taking the library.
#ifndef BRENMOOR_LINKS_PLATFORM_TEST
#error "platform/platform_test.h is the platform seam's test half: link brenmoor_platform_test"
#endif

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat_test {

// A simulated device standing behind one path. plat_open of that path succeeds (unless
// Open refuses) with a real descriptor of its own; reads, writes, ioctls and mappings of
// that descriptor come here. Each operation returns what the system call would and sets
// errno on failure; the defaults refuse.
class DeviceHook {
 public:
  virtual ~DeviceHook() = default;
  virtual int Open(int flags);  // 0, or -1 with errno
  virtual void Close() {}
  virtual ssize_t Read(void *buf, size_t count);
  virtual ssize_t Write(const void *buf, size_t count);
  virtual ssize_t Pread(void *buf, size_t count, off_t offset);
  virtual ssize_t Pwrite(const void *buf, size_t count, off_t offset);
  virtual int Ioctl(unsigned long request, void *arg);
  // Returns the start of the mapped memory, or MAP_FAILED with errno.
  virtual void *Mmap(size_t length, int prot, int flags, off_t offset);
  virtual int Munmap(void *addr, size_t length);
  // st_mode reported by stat/lstat of the hooked path.
  virtual mode_t Mode() const;
  // Readiness on the virtual clock (see RecordSleeps): the events among `events` (POLLHUP
  // and POLLERR count whether asked for or not) that hold at virtual instant `now`, in
  // microseconds, and in `*next` the first later instant at which that may change (kNever:
  // not by itself). The default is what the descriptor behind a hook (/dev/null) says:
  // always readable and writable.
  virtual short Poll(short events, uint64_t now, uint64_t *next);
};

// An instant that never comes.
inline constexpr uint64_t kNever = UINT64_MAX;

// Absolute paths (and relative ones, taken from "/") are looked up under `root` until
// ClearRoot. The root must exist. Names the code sees (realpath results) stay system paths.
void SetRoot(const std::string &root);
void ClearRoot();
std::string Root();

// Serves `path` (a system path, matched exactly) by `hook` until removed.
void AddHook(const std::string &path, std::shared_ptr<DeviceHook> hook);
void RemoveHook(const std::string &path);
// Descriptors and mappings currently open on hooks (leak checks).
size_t OpenHookedDescriptors();
size_t OpenHookedMappings();

// While recording, sleeps do not wait: their lengths are appended (in microseconds) and a
// virtual clock, which plat_clock_gettime and plat_time then report, moves forward.
void RecordSleeps(bool on);
std::vector<uint64_t> Sleeps();
void ClearSleeps();
void AdvanceClock(uint64_t usec);
// The virtual clock's reading, in microseconds.
uint64_t VirtualNow();
// While recording, each reading of the clock by plat_clock_gettime moves it forward by
// `usec` afterwards, so that a wait that watches the clock ends (0, the default: the clock
// moves only by sleeps and waits).
void SetClockStep(uint64_t usec);
// While recording, a plat_poll on hooked descriptors only (or on none) does not wait: it
// asks each hook's Poll and moves the virtual clock to the first instant at which one is
// ready, or else to its time-out, recording the time it moved as one sleep (a wait with
// no time-out that nothing can end fails with EDEADLK). A wait that includes a descriptor
// of the system waits for real at most this long (5 s unless set); one that ends there
// unanswered is recorded as a sleep of its whole time-out. plat_run_command's deadline
// runs on this clock too: its wait for the output is real (up to the cap), its pauses
// between looks for the shell's end are not, so a command that has closed its output
// reaches the deadline at once unless it has ended.
void SetRealWaitCap(uint64_t usec);

// Random numbers from a seeded generator; plat_srandom is then ignored.
void SeedRandom(uint32_t seed);
void UnseedRandom();

// plat_getuid/plat_geteuid answer `uid` until ClearUid.
void SetUid(uid_t uid);
void ClearUid();

// While set, plat_run_command starts no shell: it reads the first line of `output` and
// answers `status` (a wait status, as waitpid gives it).
void SetCommandResult(const std::string &output, int status);
void ClearCommandResult();
// Attempts to open files (plat_open, plat_fopen, plat_openat) and directories (plat_opendir,
// plat_open_dir, plat_openat with O_DIRECTORY) through the seam, counted from the first test
// control on (or the last ResetOpenCounts); beside them, each call that reads a file
// (plat_read, plat_pread) or a directory's records (plat_read_dir), and each read of a
// symbolic link's text (plat_readlink, plat_readlinkat).
struct OpenCounts {
  uint64_t files = 0;
  uint64_t dirs = 0;
  uint64_t file_reads = 0;
  uint64_t dir_reads = 0;
  uint64_t link_reads = 0;
  uint64_t total() const { return files + dirs; }
};
OpenCounts Opens();
void ResetOpenCounts();

// Empties every cache registered with plat_register_cache_reset.
void ResetCaches();

// Everything above back to the pass-through state (registered resets are kept).
void ResetAll();

}  // namespace plat_test

#endif
