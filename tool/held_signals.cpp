// Blocking and unblocking the signals that end a run around a change of the device.
#include "tool/held_signals.h"

#include <stdio.h>

extern "C" int hold_stop_signals(struct held_signals *held) {
  held->held = 0;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGHUP);
  const int blocked = sigprocmask(SIG_BLOCK, &stop, &held->before);
  if (blocked == 0) held->held = 1;
  // Once what was printed so far can be seen, the signals are held already.
  fflush(stdout);
  return blocked == 0 ? 0 : -1;
}

extern "C" void release_stop_signals(struct held_signals *held) {
  if (!held->held) return;
  fflush(stdout);
  held->held = 0;
  sigprocmask(SIG_SETMASK, &held->before, nullptr);
}
