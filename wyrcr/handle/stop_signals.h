// The signals that end a run (SIGINT, SIGTERM, SIGHUP) are held while a handle holds a
// device semaphore, from just before the take to just after the release: an interrupted
// command still gives the semaphore back, and the signal takes effect once it has. The
// commands' own time-outs bound how long a signal waits. A signal that is ignored when the
// hold begins is not held: it stays ignored.
#ifndef BRENMOOR_WYRCR_STOP_SIGNALS_H
#define BRENMOOR_WYRCR_STOP_SIGNALS_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include "wyrcr/wyrcr.h"

namespace wyrcr_signals {

// Holds the signals for the handle (holds nest, per handle and across handles).
void hold(mfile *handle);
// Lets go of one hold of the handle; when no handle holds them any more the signal mask
// goes back to what it was and a signal that came meanwhile is delivered.
void let_go(mfile *handle);
// Lets go of every hold of the handle (its close).
void let_go_all(mfile *handle);

}  // namespace wyrcr_signals

#endif
