// The driver of the sweeps that run brenmoor once per server event (a cut, a signal), each
// run against a server of its own: a few runs at a time, each in a folder of its own, with
// the server told where the event falls, what it does there and where to report it.
#ifndef BRENMOOR_TESTS_E2E_EVENT_SWEEP_H
#define BRENMOOR_TESTS_E2E_EVENT_SWEEP_H

#include <stddef.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/server_event_report.h"

namespace e2e {

// Runs one_run(k) for every k below `count`, a few at once, each on a thread of its own;
// returns once all have ended.
void SweepRuns(size_t count, const std::function<void(size_t)> &one_run);

// A run's folder under `parent`, named by `prefix` and the place (made here).
std::string SweepRunDir(const std::string &parent, const std::string &prefix, const EventPlace &place);

// The server's options for one run: the default limits, the seeds, the event's place, the
// action at it (say "--on-event-cut") and "--report <report>".
std::vector<std::string> SweepServerOptions(const std::vector<std::string> &seeds, const EventPlace &place,
                                            const std::vector<std::string> &action, const std::string &report);

}  // namespace e2e

#endif
