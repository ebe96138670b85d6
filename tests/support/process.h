// Runs a program to completion with its output captured (black-box tests of the binaries).
#ifndef BRENMOOR_TESTS_SUPPORT_PROCESS_H
#define BRENMOOR_TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

struct ProcessResult {
  int exit_status = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

// argv[0] is looked up in PATH. `env` entries ("NAME=value") are added to the environment;
// `input` is written to the program's standard input. A program still running after
// `timeout_seconds` is killed (exit status 128 + SIGKILL).
ProcessResult RunProcess(const std::vector<std::string> &argv,
                         const std::vector<std::string> &env = {},
                         const std::string &input = "", int timeout_seconds = 120);

// Work done in the child between its fork and the exec of the program: system calls on
// data prepared before the fork, nothing allocated. A non-zero return ends the child with
// that status, without the exec.
struct ChildSetup {
  int (*run)(const void *data) = nullptr;
  const void *data = nullptr;
};
// The same, with `setup` run in the child before the exec.
ProcessResult RunProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         const std::string &input, int timeout_seconds, const ChildSetup &setup);

// `text` as one word of a shell command line (in single quotes).
std::string ShellQuote(const std::string &text);

// Waits for the end of process `pid`, which need not be a child of this one, as an event
// (its pid descriptor turns readable when it ends). True once it has ended or when it was
// already gone; false when `guard_ms` passed first, a guard against a process that never
// ends rather than a bound on a slow one.
bool WaitForEnd(pid_t pid, int guard_ms);
// The same for every process of `pids`, under one guard for them all.
bool WaitForEnds(const std::vector<pid_t> &pids, int guard_ms);

// The text of /proc/<pid>/<name>, or "" when it cannot be read: a process that ends while
// it is read makes the read fail, which must not end the test.
std::string ReadProcFile(pid_t pid, const char *name);
// The state letter of process `pid` ('R', 'S', 'Z', ...), or 0 when it is gone.
char ProcessState(pid_t pid);

// Ends a process group that a test started, on every path out of the test's scope: when
// `guard_ms` pass before Release (a guard against a run that never ends, not a bound on a
// slow one) and when the guard is destroyed, whether the test passed or failed. The
// group's id comes from `group_id` when it is needed (0: not known, nothing is killed).
// A group id is only signalled while it cannot name another group: no process holds that
// number, or the one that does is this process's own child (a leader not yet reaped).
class GroupGuard {
 public:
  GroupGuard(std::function<pid_t()> group_id, int guard_ms);
  ~GroupGuard();
  GroupGuard(const GroupGuard &) = delete;
  GroupGuard &operator=(const GroupGuard &) = delete;
  // The run ended by itself: the guard no longer fires.
  void Release();
  // Whether the guard fired.
  bool Fired() const { return fired_; }

 private:
  void KillGroup();
  std::function<pid_t()> group_id_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  bool fired_ = false;
  std::thread watch_;
};

}  // namespace test_support

#endif
