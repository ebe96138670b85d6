// Where the tool tests place transport faults on the simulated adapter's ICMD interface: the
// words each register access touches, and the two ways its reply is lost.
#ifndef BRENMOOR_TESTS_TOOL_ICMD_FAULT_PLACES_H
#define BRENMOOR_TESTS_TOOL_ICMD_FAULT_PLACES_H

#include <errno.h>
#include <stdint.h>

#include "sim/fault_plan.h"

namespace tool_test {

// The ICMD control word is read twice when the device is opened and four times per register
// access, the fourth read being the first of the wait for the command to complete; that
// wait gives up after 5120 reads that failed (execution time-out, 209).
constexpr uint64_t kControlWord = 0;
constexpr int kPollLimit = 5120;
constexpr int FirstWaitOf(int access) { return 2 + 4 * access; }
// One request is written into the ICMD mailbox per register access.
constexpr uint64_t kMailbox = 0x100000;

// Register access `access` of the device handle is carried out, but its completion is never
// seen (209) by a wait that gives up after `polls` failed reads (KIV_ICMD_TIMEOUT, where a
// run sets it).
inline void CompletionLostOverPolls(sim::FaultPlan &f, int access, int polls) {
  f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead, {true, EIO, 0},
                     FirstWaitOf(access), polls, kControlWord);
}

// The same for a wait of the usual length.
inline void CompletionLost(sim::FaultPlan &f, int access) { CompletionLostOverPolls(f, access, kPollLimit); }

// The requests of `count` register accesses from `access` on never reach the device (200).
inline void RequestsLost(sim::FaultPlan &f, int access, int count) {
  f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite, {true, EIO, 0}, access,
                     count, kMailbox);
}

}  // namespace tool_test

#endif
