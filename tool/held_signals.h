/*
 * Holding the signals that end a run (SIGINT, SIGTERM, SIGHUP) while the device is being
 * changed, so that an interrupted run still finishes or puts back what it started and shows
 * what it did; a signal that came meanwhile takes effect when it is let go.
 */
#ifndef BRENMOOR_TOOL_HELD_SIGNALS_H
#define BRENMOOR_TOOL_HELD_SIGNALS_H

#include <signal.h>

#ifdef __cplusplus
extern "C" {
#endif

struct held_signals {
    sigset_t before; /* the signal mask to go back to */
    int held;        /* nonzero while the signals are held */
};

/* Blocks SIGINT, SIGTERM and SIGHUP, then flushes standard output (what was printed so far
 * is not lost if a signal ends the run later). 0, or -1 when the mask cannot be changed. */
int hold_stop_signals(struct held_signals *held);

/* Flushes standard output and puts the signal mask back; a signal that arrived while held
 * is delivered then. Nothing when the signals are not held. */
void release_stop_signals(struct held_signals *held);

#ifdef __cplusplus
}
#endif

#endif
