// Holding SIGINT, SIGTERM and SIGHUP while a handle holds a device semaphore; an ignored one
// stays ignored.
#include "wyrcr/handle/stop_signals.h"

#include <signal.h>

namespace {

int g_holds = 0;    // holds of every handle together
sigset_t g_before;  // the mask to go back to when the last hold goes

bool ignored(int signal_number) {
  struct sigaction action {};
  return sigaction(signal_number, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
         action.sa_handler == SIG_IGN;
}

// A signal that is ignored is left alone: held, it would wait as pending and reach a
// handler that someone installs before the hold ends, where unheld it is dropped.
void block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP};
  for (int signal_number : stop_signals)
    if (!ignored(signal_number)) sigaddset(&stop, signal_number);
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
