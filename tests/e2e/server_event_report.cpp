// The simulated-adapter server's events: placing them and reading their report.
#include "tests/e2e/server_event_report.h"

#include <stdio.h>

#include <fstream>
#include <regex>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {

// A positive `request` wins over the other two fields, so AtRequest(25) gives "--event-at-request"
// "25". The register goes out in decimal: AtSet(0xc012, 3) gives "--event-at-set" "49170:3",
// though Name() shows it as 0xc012.
std::vector<std::string> EventPlace::Options() const {
  if (request > 0) return {"--event-at-request", std::to_string(request)};
  return {"--event-at-set", std::to_string(register_id) + ":" + std::to_string(set)};
}

std::string EventPlace::Name() const {
  if (request > 0) return "request " + std::to_string(request);
  char id[16];
  snprintf(id, sizeof id, "%#x", register_id);
  return "SET " + std::to_string(set) + " of " + id;
}

std::vector<std::string> EventServerOptions(const std::vector<std::string> &seeds, const EventPlace &place,
                                            const std::vector<std::string> &action, const std::string &report) {
  // A copy, so that the appends below leave the shared defaults as they are for the next server.
  std::vector<std::string> options = kDefaultLimits;
  options.insert(options.end(), seeds.begin(), seeds.end());
  const std::vector<std::string> event = place.Options();
  options.insert(options.end(), event.begin(), event.end());
  options.insert(options.end(), action.begin(), action.end());
  options.insert(options.end(), {"--report", report});
  return options;
}

bool WritePidFile(const std::string &path, pid_t pid) {
  // Beside `path`, hence on the same file system, where a rename replaces the name in one step.
  const std::string part = path + ".part";
  {
    std::ofstream out(part);
    out << pid << "\n";
    // A failed write shows here, before the rename could put an incomplete file at `path`.
    if (!out.flush()) return false;
  }
  return rename(part.c_str(), path.c_str()) == 0;
}

EventReport ReadEventReport(const std::string &path) {
  // The tail may be empty: an event line that ends after its connection number matches too, with
  // no actions.
  static const std::regex event("event request ([0-9]+) connection ([0-9]+) ?(.*)");
  static const std::regex later("request ([0-9]+) connection ([0-9]+)");
  EventReport report;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    // Order matters: only the first event line is taken, and plain request lines count only after
    // it. A "request 4 connection 1" ahead of the event, or a second event line, lands in
    // `unreadable`.
    if (!report.happened && std::regex_match(line, m, event)) {
      report.happened = true;
      report.request = std::stol(m[1]);
      report.connection = std::stol(m[2]);
      report.actions = m[3];
    } else if (report.happened && std::regex_match(line, m, later)) {
      report.later.push_back({std::stol(m[1]), std::stol(m[2])});
    } else {
      report.unreadable.push_back(line);
    }
  }
  return report;
}

}  // namespace e2e
