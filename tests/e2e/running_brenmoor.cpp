// brenmoor run in the background with its output on a pipe, for tests that signal it.
#include "tests/e2e/running_brenmoor.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "tests/support/process.h"

namespace e2e {

Running Start(const std::vector<std::string> &args) { return Start(args, {}); }

Running Start(const std::vector<std::string> &args, const std::vector<int> &ignored) {
  // Everything the child needs is made before the fork: other threads of the test may
  // hold locks the child would wait for.
  std::vector<std::string> words = {BRENMOOR_BIN};
  words.insert(words.end(), args.begin(), args.end());
  const test_support::ExecPlan plan(words, {"SSH_TIMEOUT=0"});
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    for (int signal_number : ignored) signal(signal_number, SIG_IGN);
    dup2(fds[1], STDOUT_FILENO);
    plan.Exec();
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return {};
  }
  return {pid, fds[0]};
}

std::string ReadToEnd(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      got.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return got;
    }
  }
}

}  // namespace e2e
