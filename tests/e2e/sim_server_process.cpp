#include "tests/e2e/sim_server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "sim/shared_device.h"

namespace e2e {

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

// The child's status once it has ended, waiting at most `ms`; false while it runs.
bool WaitEnded(pid_t pid, long ms, int *status) {
  for (long waited = 0;; waited += 10) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid || (r < 0 && errno == ECHILD)) return true;
    if (waited >= ms) return false;
    SleepMs(10);
  }
}

}  // namespace

SimServerProcess::SimServerProcess(const std::string &dir, const std::vector<std::string> &args)
    : state_file_(dir + "/adapter.state"), err_file_(dir + "/server.err") {
  std::vector<std::string> argv = {BRENMOOR_SIM_SERVER, "--port", "0", "--state-file",
                                   state_file_};
  argv.insert(argv.end(), args.begin(), args.end());
  port_ = std::stoi(Start(dir, argv, "Waiting for connection on port "));
}

SimServerProcess::SimServerProcess(const std::string &dir, const std::vector<std::string> &program,
                                   const std::string &ready, const std::vector<std::string> &args)
    : state_file_(dir + "/adapter.state"), err_file_(dir + "/server.err") {
  std::vector<std::string> argv = program;
  argv.insert(argv.end(), {"--state-file", state_file_});
  argv.insert(argv.end(), args.begin(), args.end());
  Start(dir, argv, ready);
}

std::string SimServerProcess::Start(const std::string &dir, std::vector<std::string> argv,
                                    const std::string &marker) {
  const std::string out_file = dir + "/server.out";
  std::vector<char *> raw;
  for (auto &a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  // A report of an earlier server in the same directory must not be read as this one's.
  unlink(out_file.c_str());
  const pid_t test = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A test process that dies without stopping the server (a crash, an abort) takes the
    // server with it instead of leaving it listening.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != test) _exit(127);
    int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int null = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || null < 0) _exit(127);
    dup2(null, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(raw[0], raw.data());
    _exit(127);
  }

  for (long waited = 0; waited < 10000; waited += 10) {
    const std::string out = ReadFile(out_file);
    size_t at = out.find(marker);
    size_t end = at == std::string::npos ? at : out.find('\n', at);
    if (end != std::string::npos) return out.substr(at + marker.size(), end - at - marker.size());
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      throw std::runtime_error("the server ended at start: " + ReadFile(err_file_));
    }
    SleepMs(10);
  }
  Stop();
  throw std::runtime_error("the server did not report that it is up: " + ReadFile(err_file_));
}

SimServerProcess::~SimServerProcess() { Stop(); }

std::string SimServerProcess::RemoteName(const std::string &device) const {
  return "127.0.0.1:" + std::to_string(port_) + "," + device;
}

void SimServerProcess::Inspect(const std::function<void(sim::AdapterParts &)> &look) const {
  sim::SharedDevice::Attach(state_file_)->Transact(look);
}

int SimServerProcess::Stop() {
  if (pid_ < 0) return -1;
  int status = 0;
  kill(pid_, SIGTERM);
  if (!WaitEnded(pid_, 5000, &status)) {
    kill(-pid_, SIGKILL);  // the server leads its own group, with its connections
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace e2e
