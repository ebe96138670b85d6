// The driver of the sweeps that run brenmoor once per server event (a cut, a signal), each
// run against a server of its own (its options: EventServerOptions): a few runs at a time,
// each in a folder of its own.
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

}  // namespace e2e

#endif
