// The signals that end a simulator's server normally: SIGTERM, SIGINT and SIGHUP (a closed
// terminal ends it as cleanly as a stop does). A signal that is ignored when the server
// starts (as under nohup) stays ignored, as the FUSE server's library leaves it.
#ifndef BRENMOOR_SIM_END_SIGNALS_H
#define BRENMOOR_SIM_END_SIGNALS_H

#include <signal.h>

namespace sim {

// Puts `handler` on each of the three signals that is not ignored, blocking the three
// while it runs: the signals it was put on.
sigset_t CatchEndSignals(void (*handler)(int));

// Puts the default action back on the signals `caught` holds (a forked child that is to
// end by them).
void DefaultEndSignals(const sigset_t &caught);

}  // namespace sim

#endif
