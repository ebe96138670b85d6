// brenmoor started in the background with its standard output on a pipe, for tests that
// signal it while it runs.
#ifndef BRENMOOR_TESTS_E2E_RUNNING_BRENMOOR_H
#define BRENMOOR_TESTS_E2E_RUNNING_BRENMOOR_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

struct Running {
  pid_t pid = -1;
  int out = -1;  // read end of the pipe on its standard output
};

// Starts brenmoor with `args` and SSH_TIMEOUT=0; pid -1 when it cannot be started.
Running Start(const std::vector<std::string> &args);
// The same with the `ignored` signals ignored from its start, as nohup leaves SIGHUP and a
// shell without job control SIGINT for a command run in the background.
Running Start(const std::vector<std::string> &args, const std::vector<int> &ignored);

// Reads until the pipe ends (the run and everything it started have closed it);
// everything read.
std::string ReadToEnd(int fd);

}  // namespace e2e

#endif
