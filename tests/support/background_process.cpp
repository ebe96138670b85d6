// A helper program run beside a test, up once a chosen output line shows, stopped by its id.
#include "tests/support/background_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/process.h"

namespace test_support {

namespace {

std::string ReadFile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void SleepMs(long ms) {
  struct timespec t = {ms / 1000, (ms % 1000) * 1000000};
  nanosleep(&t, nullptr);
}

bool HasLineStarting(const std::string &text, const std::string &start) {
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;  // a line is whole once its end is there
    if (text.compare(at, start.size(), start) == 0 && end - at >= start.size()) return true;
    at = end + 1;
  }
  return false;
}

// Whether the child has ended, waiting at most `ms`. It is not reaped: while it stays a
// zombie its id, and with it the id of the group it leads, names nothing else.
bool WaitEnded(pid_t pid, long ms) {
  for (long waited = 0;; waited += 10) {
    siginfo_t info = {};
    const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if ((r == 0 && info.si_pid == pid) || (r < 0 && errno == ECHILD)) return true;
    if (waited >= ms) return false;
    SleepMs(10);
  }
}

}  // namespace

BackgroundProcess::BackgroundProcess(const std::string &name, const std::string &dir,
                                     const std::vector<std::string> &argv,
                                     const std::vector<std::string> &env, const std::string &ready,
                                     int timeout_seconds)
    : out_file_(dir + "/" + name + ".out"), err_file_(dir + "/" + name + ".err") {
  // Everything the child needs, made before the fork: the test may run threads, and the
  // child makes only system calls until it execs.
  const ExecPlan plan(argv, env);

  // A report of an earlier program in the same directory must not be read as this one's.
  unlink(out_file_.c_str());
  unlink(err_file_.c_str());
  const pid_t test = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  setpgid(pid_, pid_);  // on both sides: the group exists whichever runs first
  if (pid_ == 0) {
    // The program leads a group of its own, so that what it starts ends with it.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != test) _exit(127);
    const int out = open(out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    plan.Exec();
    _exit(127);
  }

  for (long waited = 0; waited < timeout_seconds * 1000L; waited += 10) {
    if (HasLineStarting(Output(), ready)) return;
    int status = 0;
    if (WaitEnded(pid_, 0)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      throw std::runtime_error(name + " ended at start: " + Output() + Errors());
    }
    SleepMs(10);
  }
  Stop();
  throw std::runtime_error(name + " did not report that it is up: " + Output() + Errors());
}

BackgroundProcess::~BackgroundProcess() { Stop(); }

std::string BackgroundProcess::Output() const { return ReadFile(out_file_); }
std::string BackgroundProcess::Errors() const { return ReadFile(err_file_); }

int BackgroundProcess::Stop() {
  if (pid_ < 0) return -1;
  int status = 0;
  kill(pid_, SIGTERM);
  // A guard against a program that ignores SIGTERM, not a bound on a slow one. Whatever the
  // program started and left behind is killed with its group, whether it ended by itself
  // or had to be killed, before it is reaped.
  if (!WaitEnded(pid_, 60000)) kill(pid_, SIGKILL);
  kill(-pid_, SIGKILL);
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace test_support
