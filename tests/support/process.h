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
// `input` is written to the program's standard input. Its end is waited for as an event,
// by its pid descriptor (as WaitForEnd does); a program still running after
// `timeout_seconds` is killed (exit status 128 + SIGKILL), and one that cannot be run ends
// with 127 and says why on its error output. The child is started by posix_spawn from
// what was prepared before (ExecPlan::Spawn).
ProcessResult RunProcess(const std::vector<std::string> &argv,
                         const std::vector<std::string> &env = {},
                         const std::string &input = "", int timeout_seconds = 120);

// The environment of a child, made before its fork: this process's own, with each of
// `entries` ("NAME=value") in place of the variable of its name, or added; an entry without
// '=' takes its variable out. A forked child of a process that may run threads must not
// change its environment (putenv, setenv): that allocates, and another thread may have held
// the allocator's lock at the fork.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<std::string> &entries);
  ChildEnvironment(const ChildEnvironment &) = delete;
  ChildEnvironment &operator=(const ChildEnvironment &) = delete;
  // The null-ended list that execve takes.
  char *const *envp() const { return envp_.data(); }
  // The value of variable `name`, or nullptr when it has none.
  const char *Find(const std::string &name) const;

 private:
  std::vector<std::string> entries_;
  std::vector<char *> envp_;
};

// The file execvp would run for `name`, found before the fork: `name` itself when it holds a
// '/', else the first executable regular file of that name in the directories of `path`
// ("/bin:/usr/bin" when null), else `name` (whose exec then fails).
std::string ProgramPath(const std::string &name, const char *path);

// Everything a child needs to run a program, made before it starts: its own copy of
// `argv`, the environment of ChildEnvironment(`env`), and the file ProgramPath finds for
// argv[0] on the PATH the program will have. Every runner (RunProcess, BackgroundProcess,
// e2e::Start) makes one, and starts the child with Spawn, or forks one that, as it may have
// been forked while other threads ran, then calls Exec and otherwise only system calls.
class ExecPlan {
 public:
  // Throws std::invalid_argument for an empty `argv`.
  ExecPlan(const std::vector<std::string> &argv, const std::vector<std::string> &env);
  ExecPlan(const ExecPlan &) = delete;
  ExecPlan &operator=(const ExecPlan &) = delete;
  const std::string &program() const { return program_; }
  char *const *argv() const { return argv_.data(); }
  char *const *envp() const { return environment_.envp(); }
  // In the child: execve of the plan, an async-signal-safe call; returns only when the exec
  // failed (errno says why).
  void Exec() const;
  // Starts the plan in a child with posix_spawn, which shares this process's memory until the
  // exec instead of copying it as fork does: a test under AddressSanitizer maps a great deal,
  // and the copy and the write faults after it were a tenth of an end-to-end test's CPU time.
  // `standard` gives the child's descriptors 0, 1 and 2 (-1: this process's own); with
  // `own_group` the child leads a process group of its own. Returns the child's pid, or -1
  // with errno set (a program that cannot be run is such a failure, not a child's 127).
  pid_t Spawn(const int (&standard)[3], bool own_group) const;

 private:
  std::vector<std::string> words_;
  std::vector<char *> argv_;
  ChildEnvironment environment_;
  std::string program_;
};

// `text` as one word of a shell command line (in single quotes).
std::string ShellQuote(const std::string &text);

// Waits for the end of process `pid`, which need not be a child of this one, as an event
// (its pid descriptor turns readable when it ends). True once it has ended or when it was
// already gone; false when `guard_ms` passed first, a guard against a process that never
// ends rather than a bound on a slow one.
bool WaitForEnd(pid_t pid, int guard_ms);
// The same for every process of `pids`, under one guard for them all.
bool WaitForEnds(const std::vector<pid_t> &pids, int guard_ms);

// Reads `fd` until its end (or a failed read: a terminal's master side reads EIO once its
// other side is closed); everything read.
std::string ReadToEnd(int fd);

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
