// The simulated-adapter server's events: their options, their shared counts and what one
// connection does when it reaches one.
#include "sim/server_events.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace sim {

namespace {

// How long the server waits at the event for the pid file to name a process: the test
// writes it right after starting that process, so it is there well before this.
constexpr int kPidFileWaitMs = 60 * 1000;
constexpr int kPidFilePollMs = 10;
// How long the server waits at the event for a process it killed to be gone: a guard
// against a kill that never takes, not a bound on a slow machine.
constexpr int kKilledEndGuardMs = 60 * 1000;

const struct {
  const char *name;
  int number;
} kSignalNames[] = {
    {"INT", SIGINT},
    {"TERM", SIGTERM},
    {"HUP", SIGHUP},
    {"KILL", SIGKILL},
    {"QUIT", SIGQUIT},
    {"USR1", SIGUSR1},
    {"USR2", SIGUSR2},
    {"STOP", SIGSTOP},
    {"CONT", SIGCONT},
};

// A number in decimal or with a 0x prefix, the whole text, within [min, max].
bool ParseNumber(const std::string &text, long min, long max, long *out) {
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v < min || v > max) return false;
  *out = v;
  return true;
}

// The pid in the file: decimal digits ended by a line end (so a file being written is not
// read half-way); 0 when there is none yet.
pid_t ReadPid(const std::string &path) {
  char text[32];
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 1 || text[n - 1] != '\n') return 0;
  text[n - 1] = '\0';
  long pid = 0;
  return ParseNumber(text, 1, 0x7FFFFFFF, &pid) ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

ServerCounters *MapServerCounters() {
  void *memory = mmap(nullptr, sizeof(ServerCounters), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  return new (memory) ServerCounters;
}

void UnmapServerCounters(ServerCounters *counters) {
  if (!counters) return;
  counters->~ServerCounters();
  munmap(counters, sizeof(ServerCounters));
}

bool ParseSetEvent(const std::string &text, int *reg_id, long *k) {
  const size_t colon = text.find(':');
  long id = 0, nth = 0;
  if (colon == std::string::npos || !ParseNumber(text.substr(0, colon), 0, 0xFFFF, &id) ||
      !ParseNumber(text.substr(colon + 1), 1, 1L << 40, &nth))
    return false;
  *reg_id = static_cast<int>(id);
  *k = nth;
  return true;
}

bool ParseSignalTarget(const std::string &text, int *signal, std::string *pid_file) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  const std::string name = text.substr(0, colon);
  long number = 0;
  for (const auto &known : kSignalNames)
    if (name == known.name) number = known.number;
  if (number == 0 && !ParseNumber(name, 1, 64, &number)) return false;
  *signal = static_cast<int>(number);
  *pid_file = text.substr(colon + 1);
  return true;
}

std::string CheckServerEvents(const ServerEventOptions &options) {
  const bool acts = options.signal != 0 || options.cut || !options.report.empty();
  if (options.at_request > 0 && options.set_register >= 0)
    return "--event-at-request and --event-at-set exclude each other";
  if (options.Triggered() && !acts)
    return "an event needs an action: --on-event-signal, --on-event-cut or --report";
  if (!options.Triggered() && acts)
    return "--on-event-signal, --on-event-cut and --report need an event: --event-at-request "
           "or --event-at-set";
  return "";
}

ConnectionEvents::ConnectionEvents(const ServerEventOptions &options, ServerCounters *counters)
    : options_(options), counters_(counters ? counters : &own_) {
  connection_ = ++counters_->connections;
}

bool ConnectionEvents::Reached(long request, long sets_before, int register_sets) const {
  if (options_.at_request > 0) return request == options_.at_request;
  if (options_.set_register < 0) return false;
  return sets_before < options_.at_set && options_.at_set <= sets_before + register_sets;
}

bool ConnectionEvents::AfterRequest(int register_sets) {
  const long request = ++counters_->requests;
  const long sets_before = counters_->register_sets.fetch_add(register_sets);
  const std::string where = "request " + std::to_string(request) + " connection " +
                            std::to_string(connection_);
  if (!options_.Triggered()) return false;
  if (counters_->event_taken.load()) {
    Report(where);
    return false;
  }
  if (!Reached(request, sets_before, register_sets) || counters_->event_taken.exchange(true))
    return false;
  // The report is written before the signal goes: the signalled process may end at once,
  // and whoever waits for it then finds the event reported.
  std::string line = "event " + where;
  const pid_t pid = options_.signal != 0 ? WaitForPid() : 0;
  const std::string signal = "signal " + std::to_string(options_.signal);
  if (options_.signal != 0)
    line += " " + signal + (pid ? " pid " + std::to_string(pid) : " not sent: no pid in " + options_.pid_file);
  if (options_.cut) line += " cut";
  Report(line);
  if (pid && kill(pid, options_.signal) != 0) {
    Report(signal + " not sent to pid " + std::to_string(pid));
  } else if (pid && options_.signal == SIGKILL) {
    // kill returns before the process has ended; nothing is answered until it has. When it
    // is the server itself, its end ends this connection too (the parent-death signal),
    // so the request is never answered, however busy the machine.
    WaitForEnd(pid);
  }
  return options_.cut;
}

void ConnectionEvents::WaitForEnd(pid_t pid) {
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return;  // gone already
  struct pollfd end = {fd, POLLIN, 0};
  while (poll(&end, 1, kKilledEndGuardMs) < 0 && errno == EINTR) {
  }
  close(fd);
}

pid_t ConnectionEvents::WaitForPid() const {
  pid_t pid = 0;
  for (int waited = 0; (pid = ReadPid(options_.pid_file)) == 0 && waited < kPidFileWaitMs;
       waited += kPidFilePollMs) {
    struct timespec pause = {0, kPidFilePollMs * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return pid;
}

// One write of the whole line to a file opened for appending: the lines of the server's
// connections never mix.
void ConnectionEvents::Report(const std::string &line) const {
  if (options_.report.empty()) return;
  const int fd = open(options_.report.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "brenmoor_sim_server: cannot report to %s\n", options_.report.c_str());
    return;
  }
  const std::string text = line + "\n";
  (void)!write(fd, text.data(), text.size());
  close(fd);
}

}  // namespace sim
