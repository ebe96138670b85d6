// Events of the simulated-adapter server placed by what it receives, not by time: its N-th
// request, or the request that carries out the K-th SET of a register (both counted over
// every connection of the server). At the event the server can send a signal to a process
// whose pid a file names, cut the connection instead of answering, and report the event
// and every request after it in a file. The same run then meets its fault at the same step
// on every machine, however loaded.
//
//   --event-at-request 57 --on-event-signal INT:/tmp/x/client.pid --report /tmp/x/events
//
// The request of the event is carried out first; then, before its reply, the report line
// is written, the signal sent and the connection cut (its reply is then never sent).
#ifndef BRENMOOR_SIM_SERVER_EVENTS_H
#define BRENMOOR_SIM_SERVER_EVENTS_H

#include <sys/types.h>

#include <atomic>
#include <string>

namespace sim {

// What happens at the event, and what places it. No trigger: no event.
struct ServerEventOptions {
  long at_request = 0;    // the server's N-th request (from 1); 0: not this trigger
  int set_register = -1;  // the register whose SETs are counted; -1: not this trigger
  long at_set = 0;        // the K-th SET of it (from 1)
  int signal = 0;         // sent at the event; 0: none
  std::string pid_file;   // holds the decimal pid the signal goes to, read at the event
  bool cut = false;       // the connection is cut instead of answering the event's request
  std::string report;     // appended with the event and every later request; empty: none

  bool Triggered() const { return at_request > 0 || set_register >= 0; }
};

// Counts shared by every connection of one server: kept in memory mapped shared before the
// connections are forked (see MapServerCounters).
struct ServerCounters {
  std::atomic<long> connections{0};
  std::atomic<long> requests{0};
  std::atomic<long> register_sets{0};  // SETs of the event's register
  std::atomic<bool> event_taken{false};
  std::atomic<bool> drop_taken{false};  // the drop-after cut has been made
};

// Fresh counters in an anonymous shared mapping that forked children inherit; nullptr when
// it cannot be mapped. UnmapServerCounters lets it go.
ServerCounters *MapServerCounters();
void UnmapServerCounters(ServerCounters *counters);

// "ID:K": a register id (decimal or 0x-hex, at most 0xFFFF) and K from 1.
bool ParseSetEvent(const std::string &text, int *reg_id, long *k);
// "SIG:PIDFILE": a signal by name (INT, TERM, HUP, KILL, QUIT, USR1, USR2, STOP, CONT) or
// number (1 to 64), and a nonempty path.
bool ParseSignalTarget(const std::string &text, int *signal, std::string *pid_file);
// Empty when the options make sense together; otherwise what is wrong with them.
std::string CheckServerEvents(const ServerEventOptions &options);

// The events as one connection of the server sees them: its number among the server's
// connections, and its requests counted into the server's.
class ConnectionEvents {
 public:
  // Without counters (nullptr) the connection counts on its own, as a server of one
  // connection.
  ConnectionEvents(const ServerEventOptions &options, ServerCounters *counters);
  ConnectionEvents(const ConnectionEvents &) = delete;
  ConnectionEvents &operator=(const ConnectionEvents &) = delete;

  // After a request has been carried out, before its reply: counts it (and its SETs of the
  // event's register), and at the event takes the actions. True when the connection must be
  // cut instead of answering.
  bool AfterRequest(int register_sets);

 private:
  bool Reached(long request, long sets_before, int register_sets) const;
  // The pid the file of the event's signal names, waiting for the file to hold one; 0 when
  // it never does.
  pid_t WaitForPid() const;
  // Waits for process `pid` to end (at most a long guard).
  static void WaitForEnd(pid_t pid);
  void Report(const std::string &line) const;

  const ServerEventOptions &options_;
  ServerCounters own_;  // used when there are no shared counters
  ServerCounters *counters_;
  long connection_;
};

}  // namespace sim

#endif
