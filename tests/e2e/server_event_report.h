// The simulated-adapter server's events as a test places and reads them: the options that
// place an event, the pid file its signal goes by, and the report of what the server saw
// from the event on.
#ifndef BRENMOOR_TESTS_E2E_SERVER_EVENT_REPORT_H
#define BRENMOOR_TESTS_E2E_SERVER_EVENT_REPORT_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

// Where an event falls: the server's N-th request, or the K-th SET of a register.
struct EventPlace {
  long request = 0;  // 0: placed by a SET
  int register_id = 0;
  long set = 0;

  static EventPlace AtRequest(long n) { return {n, 0, 0}; }
  static EventPlace AtSet(int register_id, long k) { return {0, register_id, k}; }
  // The server options that place it.
  std::vector<std::string> Options() const;
  // "request 25", "SET 3 of 0xc012".
  std::string Name() const;
};

// The options of a server with an event: the default limits, the seeds, the event's place,
// the action at it (say "--on-event-cut") and "--report <report>".
std::vector<std::string> EventServerOptions(const std::vector<std::string> &seeds, const EventPlace &place,
                                            const std::vector<std::string> &action, const std::string &report);

// Writes `pid` and a line end to `path` in one step (through a file renamed into place), so
// the server never reads a half-written pid.
bool WritePidFile(const std::string &path, pid_t pid);

struct EventReport {
  bool happened = false;
  long request = 0;     // the server's request of the event
  long connection = 0;  // the connection it came on
  std::string actions;  // what the server did at it: "signal 2 pid 123", "cut"
  // Every later request, with the connection it came on.
  struct Request {
    long number;
    long connection;
  };
  std::vector<Request> later;
  std::vector<std::string> unreadable;  // lines of another form
};

// The report file the server wrote with --report (empty when there is none).
EventReport ReadEventReport(const std::string &path);

}  // namespace e2e

#endif
