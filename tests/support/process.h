// Runs a program to completion with its output captured (black-box tests of the binaries).
#ifndef BRENMOOR_TESTS_SUPPORT_PROCESS_H
#define BRENMOOR_TESTS_SUPPORT_PROCESS_H

#include <sys/types.h>

#include <string>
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

}  // namespace test_support

#endif
