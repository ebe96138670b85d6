// Holding SIGINT, SIGTERM and SIGHUP while a handle holds a device semaphore.
#include "wyrcr/handle/stop_signals.h"

#include <signal.h>

namespace {

int g_holds = 0;    // holds of every handle together
sigset_t g_before;  // the mask to go back to when the last hold goes

void block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  sigprocmask(SIG_BLOCK, &stop, &g_before);
}

}  // namespace

namespace wyrcr_signals {

void hold(mfile *h) {
  if (!h) return;
  if (g_holds++ == 0) block_stop_signals();
  ++h->stop_signals_held;
}

void let_go(mfile *h) {
  if (!h || h->stop_signals_held <= 0) return;
  --h->stop_signals_held;
  if (--g_holds == 0) sigprocmask(SIG_SETMASK, &g_before, nullptr);
}

void let_go_all(mfile *h) {
  while (h && h->stop_signals_held > 0) let_go(h);
}

}  // namespace wyrcr_signals
