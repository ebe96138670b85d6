// Runs a program to completion with its output captured.
#include "tests/support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <stdexcept>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/proc_stat.h"

extern char **environ;

namespace test_support {

namespace {

double now_seconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Whether environment entry `entry` ("NAME=value") is the variable `name`'s.
bool sets_variable(const std::string &entry, const std::string &name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

void close_all(std::initializer_list<int> fds) {
  for (int fd : fds)
    if (fd >= 0) close(fd);
}

// What the program was doing when its time limit passed, for the error output: a program
// that waits in the kernel with little CPU time used hangs, one that runs is slow.
std::string state_at_limit(pid_t pid, int timeout_seconds) {
  std::string note = "\n[RunProcess: killed at its time limit of " + std::to_string(timeout_seconds) + " s;";
  const std::string stat = ReadProcFile(pid, "stat");
  const size_t after_name = stat.rfind(')');
  if (after_name != std::string::npos) {
    // After the name: state (field 3), ..., user time (14) and system time (15) in ticks.
    std::istringstream fields(stat.substr(after_name + 1));
    std::vector<std::string> field(13);
    for (std::string &f : field) fields >> f;
    const long tick = sysconf(_SC_CLK_TCK);
    char cpu[96];
    snprintf(cpu, sizeof cpu, ", CPU %.2f s user and %.2f s system", atof(field[11].c_str()) / tick,
             atof(field[12].c_str()) / tick);
    note += " state " + field[0] + (tick > 0 ? cpu : "");
  }
  const std::string wchan = ReadProcFile(pid, "wchan");
  if (!wchan.empty() && wchan != "0") note += ", waiting in " + wchan;
  const std::string syscall = ReadProcFile(pid, "syscall");
  if (!syscall.empty()) note += ", system call " + syscall.substr(0, syscall.find(' '));
  return note + "]\n";
}

// A descriptor of process `pid` that turns readable when it ends, or -1 (errno says why).
int open_pid_descriptor(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Waits until the program has ended, as an event (its pid descriptor `end` turns readable),
// killing its whole process group when `deadline` passes first (what it was doing then goes
// to `note`). The program is left a zombie (not reaped), so its pid, and with it the group
// id, cannot be reused while the group is signalled. True when it had to be killed.
bool await_exit(int end, pid_t pid, double deadline, int timeout_seconds, std::string *note) {
  for (;;) {
    const int left_ms = static_cast<int>((deadline - now_seconds()) * 1000);
    struct pollfd ended = {end, POLLIN, 0};
    const int ready = left_ms > 0 ? poll(&ended, 1, left_ms) : 0;
    if (ready > 0) return false;
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;  // the reaping wait that follows still waits for the end
    *note += state_at_limit(pid, timeout_seconds);
    kill(-pid, SIGKILL);
    return true;
  }
}

}  // namespace

ProcessResult RunProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env,
                         const std::string &input, int timeout_seconds) {
  // Everything the child needs, made before it starts.
  const ExecPlan plan(argv, env);
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    close_all({in[0], in[1], out[0], out[1], err[0], err[1]});
    throw std::runtime_error("pipe failed");
  }

  // The child leads a group of its own, made before posix_spawn returns.
  const pid_t pid = plan.Spawn({in[0], out[1], err[1]}, true);
  const int spawn_errno = errno;
  close_all({in[0], out[1], err[1]});
  if (pid < 0) {
    // As a shell says of a program it cannot run.
    close_all({in[1], out[0], err[0]});
    ProcessResult cannot_run;
    cannot_run.exit_status = 127;
    cannot_run.err = plan.program() + ": " + strerror(spawn_errno) + "\n";
    return cannot_run;
  }
  // Its end is waited for as an event, by its pid descriptor: not yet reaped, the child is
  // what its pid names.
  const int end = open_pid_descriptor(pid);
  if (end < 0) {
    const int open_errno = errno;
    kill(-pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    close_all({in[1], out[0], err[0]});
    throw std::runtime_error(std::string("pidfd_open failed: ") + strerror(open_errno));
  }

  ProcessResult result;
  size_t written = 0;
  int in_fd = in[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  signal(SIGPIPE, SIG_IGN);
  bool out_open = true, err_open = true, killed = false;
  const double deadline = now_seconds() + timeout_seconds;
  while (out_open || err_open) {
    struct pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in_fd >= 0) fds[n++] = {in_fd, POLLOUT, 0};
    int left_ms = static_cast<int>((deadline - now_seconds()) * 1000);
    if (left_ms <= 0) {
      result.err += state_at_limit(pid, timeout_seconds);
      kill(-pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, n, left_ms) < 0 && errno != EINTR) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w < 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buf[4096];
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      bool is_out = fds[i].fd == out[0];
      if (r <= 0) {
        (is_out ? out_open : err_open) = false;
      } else {
        (is_out ? result.out : result.err).append(buf, static_cast<size_t>(r));
      }
    }
  }
  close_all({in_fd, out[0], err[0]});
  // The program may have closed its output and still run: the time limit holds until it
  // ends. Whatever it started in its group is then killed, so nothing outlives the run.
  if (!killed && await_exit(end, pid, deadline, timeout_seconds, &result.err)) killed = true;
  kill(-pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  close(end);
  if (killed || WIFSIGNALED(status)) {
    result.exit_status = 128 + (killed ? SIGKILL : WTERMSIG(status));
  } else {
    result.exit_status = WEXITSTATUS(status);
  }
  return result;
}

ChildEnvironment::ChildEnvironment(const std::vector<std::string> &entries) {
  for (char **variable = environ; *variable; ++variable) entries_.emplace_back(*variable);
  for (const std::string &given : entries) {
    const std::string name = given.substr(0, given.find('='));
    std::erase_if(entries_, [&](const std::string &entry) { return sets_variable(entry, name); });
    if (given.size() > name.size()) entries_.push_back(given);
  }
  for (std::string &entry : entries_) envp_.push_back(entry.data());
  envp_.push_back(nullptr);
}

const char *ChildEnvironment::Find(const std::string &name) const {
  for (const std::string &entry : entries_)
    if (sets_variable(entry, name)) return entry.c_str() + name.size() + 1;
  return nullptr;
}

std::string ProgramPath(const std::string &name, const char *path) {
  if (name.empty() || name.find('/') != std::string::npos) return name;
  const std::string directories = path ? path : "/bin:/usr/bin";
  for (size_t at = 0; at <= directories.size();) {
    size_t end = directories.find(':', at);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(at, end - at);
    const std::string candidate = (directory.empty() ? "." : directory) + "/" + name;
    struct stat status {};
    if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    at = end + 1;
  }
  return name;
}

ExecPlan::ExecPlan(const std::vector<std::string> &argv, const std::vector<std::string> &env)
    : words_(argv), environment_(env) {
  if (words_.empty()) throw std::invalid_argument("empty argv");
  for (std::string &word : words_) argv_.push_back(word.data());
  argv_.push_back(nullptr);
  program_ = ProgramPath(words_[0], environment_.Find("PATH"));
}

void ExecPlan::Exec() const { execve(program_.c_str(), argv_.data(), environment_.envp()); }

pid_t ExecPlan::Spawn(const int (&standard)[3], bool own_group) const {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = posix_spawn_file_actions_init(&actions);
  if (error != 0) {
    errno = error;
    return -1;
  }
  error = posix_spawnattr_init(&attributes);
  if (error != 0) {
    posix_spawn_file_actions_destroy(&actions);
    errno = error;
    return -1;
  }
  for (int fd = 0; fd < 3 && error == 0; ++fd)
    if (standard[fd] >= 0) error = posix_spawn_file_actions_adddup2(&actions, standard[fd], fd);
  if (error == 0 && own_group) {
    error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  }
  pid_t pid = -1;
  if (error == 0) error = posix_spawn(&pid, program_.c_str(), &actions, &attributes, argv_.data(), environment_.envp());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    errno = error;
    return -1;
  }
  return pid;
}

std::string ShellQuote(const std::string &text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool WaitForEnd(pid_t pid, int guard_ms) { return WaitForEnds({pid}, guard_ms); }

std::string ReadToEnd(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buf, static_cast<size_t>(n));
  }
}

std::string ReadProcFile(pid_t pid, const char *name) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  std::string text = ReadToEnd(fd);
  close(fd);
  return text;
}

char ProcessState(pid_t pid) {
  const std::optional<ProcStat> stat = ReadProcStat(pid);
  return stat ? stat->state : 0;
}

bool WaitForEnds(const std::vector<pid_t> &pids, int guard_ms) {
  std::vector<pollfd> ends;
  for (pid_t pid : pids) {
    const int fd = open_pid_descriptor(pid);
    if (fd >= 0) ends.push_back({fd, POLLIN, 0});
  }
  // One guard for all: each descriptor that turns readable is taken out of the wait.
  bool all_ended = true;
  for (size_t waiting = ends.size(); waiting > 0;) {
    const int ready = poll(ends.data(), ends.size(), guard_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      all_ended = false;
      break;
    }
    for (pollfd &end : ends) {
      if (end.fd >= 0 && end.revents != 0) {
        close(end.fd);
        end.fd = -1;  // poll skips it from now on
        --waiting;
      }
    }
  }
  for (const pollfd &end : ends)
    if (end.fd >= 0) close(end.fd);
  return all_ended;
}

GroupGuard::GroupGuard(std::function<pid_t()> group_id, int guard_ms)
    : group_id_(std::move(group_id)), watch_([this, guard_ms] {
        std::unique_lock<std::mutex> lock(mutex_);
        if (released_.wait_for(lock, std::chrono::milliseconds(guard_ms), [this] { return done_; })) return;
        fired_ = true;
        lock.unlock();
        KillGroup();
      }) {}

GroupGuard::~GroupGuard() {
  Release();
  watch_.join();
  KillGroup();
}

void GroupGuard::Release() {
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  released_.notify_all();
}

void GroupGuard::KillGroup() {
  const pid_t group = group_id_();
  if (group <= 1) return;
  // While any process is in the group its number stays taken, so a process that holds it
  // now is the group's leader, or a later process once the group was gone.
  const std::string line = ReadProcFile(group, "stat");
  if (!line.empty()) {
    const std::optional<ProcStat> stat = ParseProcStat(line);
    if (!stat || stat->parent != getpid()) return;
  }
  kill(-group, SIGKILL);
}

}  // namespace test_support
