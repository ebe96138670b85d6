// brenmoor started in the background with its standard output on a pipe, a file or a
// terminal, for tests that signal it while it runs.
#ifndef BRENMOOR_TESTS_E2E_RUNNING_BRENMOOR_H
#define BRENMOOR_TESTS_E2E_RUNNING_BRENMOOR_H

#include <stddef.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace e2e {

// Where the run's standard output goes.
enum class OutputTo { kPipe,
                      kFile,
                      kTerminal,
                      kFullPipe };

// What a kFullPipe holds before the run writes: its one page but for 96 bytes.
extern const size_t kFullPipeFiller;

struct Running {
  pid_t pid = -1;
  int out = -1;  // read end of the pipe, the file, or the terminal's master side
  OutputTo to = OutputTo::kPipe;
};

// Starts brenmoor with `args` and SSH_TIMEOUT=0; pid -1 when it cannot be started.
Running Start(const std::vector<std::string> &args);
// The same with the `ignored` signals ignored from its start, as nohup leaves SIGHUP and a
// shell without job control SIGINT for a command run in the background.
Running Start(const std::vector<std::string> &args, const std::vector<int> &ignored);
// The same with standard output to `to`: a pipe, a file of its own (unlinked, in /tmp), a
// pseudo-terminal in raw mode (no line end is changed), or a pipe of one page that holds
// kFullPipeFiller dots, so that the run's writes wait on it until the test reads.
Running Start(const std::vector<std::string> &args, const std::vector<int> &ignored, OutputTo to);

// Everything the run wrote, once it has ended, and its wait status; closes `run.out`.
std::string FinishRun(Running *run, int *status);

// Reads until the pipe ends (the run and everything it started have closed it).
using test_support::ReadToEnd;

}  // namespace e2e

#endif
