// brenmoor run in the background with its output on a pipe, for tests that signal it.
#include "tests/e2e/running_brenmoor.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/support/process.h"

namespace e2e {

const size_t kFullPipeFiller = 4096 - 96;

Running Start(const std::vector<std::string> &args) { return Start(args, {}); }

Running Start(const std::vector<std::string> &args, const std::vector<int> &ignored) {
  return Start(args, ignored, OutputTo::kPipe);
}

namespace {

// The two ends of where the run writes: the one the test reads and the one the run gets.
// False when they cannot be made.
bool MakeOutput(OutputTo to, int *ours, int *theirs) {
  if (to == OutputTo::kPipe || to == OutputTo::kFullPipe) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    *ours = fds[0];
    *theirs = fds[1];
    if (to == OutputTo::kPipe) return true;
    constexpr int kPage = 4096;
    const std::string filler(kFullPipeFiller, '.');
    if (fcntl(fds[1], F_SETPIPE_SZ, kPage) == kPage &&
        write(fds[1], filler.data(), filler.size()) == static_cast<ssize_t>(filler.size()))
      return true;
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  if (to == OutputTo::kFile) {
    *ours = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    *theirs = *ours >= 0 ? fcntl(*ours, F_DUPFD_CLOEXEC, 0) : -1;
  } else {
    *ours = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (*ours < 0 || grantpt(*ours) != 0 || unlockpt(*ours) != 0 || ptsname_r(*ours, name, sizeof name) != 0) {
      *theirs = -1;
    } else {
      *theirs = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
      struct termios raw;
      if (*theirs >= 0 && tcgetattr(*theirs, &raw) == 0) {
        cfmakeraw(&raw);
        tcsetattr(*theirs, TCSANOW, &raw);
      }
    }
  }
  if (*theirs >= 0) return true;
  if (*ours >= 0) close(*ours);
  return false;
}

}  // namespace

Running Start(const std::vector<std::string> &args, const std::vector<int> &ignored, OutputTo to) {
  // Everything the child needs is made before it starts: other threads of the test may
  // hold locks a forked child would wait for.
  std::vector<std::string> words = {BRENMOOR_BIN};
  words.insert(words.end(), args.begin(), args.end());
  const test_support::ExecPlan plan(words, {"SSH_TIMEOUT=0"});
  int ours = -1, theirs = -1;
  if (!MakeOutput(to, &ours, &theirs)) return {};
  pid_t pid;
  if (ignored.empty()) {
    pid = plan.Spawn({-1, theirs, -1}, false);
  } else {
    // posix_spawn cannot ignore a signal in the child alone: a forked child does, before
    // its exec, with system calls only.
    pid = fork();
    if (pid == 0) {
      for (int signal_number : ignored) signal(signal_number, SIG_IGN);
      dup2(theirs, STDOUT_FILENO);
      plan.Exec();
      _exit(127);
    }
  }
  close(theirs);
  if (pid < 0) {
    close(ours);
    return {};
  }
  return {pid, ours, to};
}

std::string FinishRun(Running *run, int *status) {
  std::string got;
  if (run->to == OutputTo::kFile) {
    waitpid(run->pid, status, 0);
    char buffer[4096];
    for (off_t at = 0;;) {
      const ssize_t n = pread(run->out, buffer, sizeof buffer, at);
      if (n > 0) {
        got.append(buffer, static_cast<size_t>(n));
        at += n;
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
  } else {
    // A terminal's master side reads EIO once the run's side is closed.
    got = ReadToEnd(run->out);
    waitpid(run->pid, status, 0);
  }
  close(run->out);
  run->out = -1;
  return got;
}

}  // namespace e2e
