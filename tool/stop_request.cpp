// Noting SIGINT, SIGTERM and SIGHUP while a run changes the device, and ending the run by
// the noted signal once it has said what it did.
#include "tool/stop_request.h"

#include <signal.h>
#include <stdio.h>

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t g_noted = 0;
volatile sig_atomic_t g_count = 0;
struct sigaction g_before[kCount];
bool g_watching = false;

// The three signals block one another while one is noted, so the count is never torn.
void note(int signal_number) {
  if (!g_noted) g_noted = signal_number;
  if (g_count < 1000) g_count = g_count + 1;
}

}  // namespace

extern "C" int watch_stop_signals(void) {
  g_noted = 0;
  g_count = 0;
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  int installed = 0;
  for (; installed < kCount; ++installed) {
    if (sigaction(kStopSignals[installed], &action, &g_before[installed]) != 0) break;
  }
  if (installed == kCount) {
    g_watching = true;
    return 0;
  }
  while (installed-- > 0) sigaction(kStopSignals[installed], &g_before[installed], nullptr);
  return -1;
}

extern "C" int stop_signal_noted(void) { return g_noted; }

extern "C" int stop_signals_noted_count(void) { return g_count; }

extern "C" void end_watch_of_stop_signals(void) {
  if (!g_watching) return;
  g_watching = false;
  for (int k = 0; k < kCount; ++k) sigaction(kStopSignals[k], &g_before[k], nullptr);
  const int noted = g_noted;
  if (!noted) return;
  fflush(stdout);
  // The signal now has its own action again: ending the run, unless the process chose
  // otherwise for it before the watch.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, noted);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(noted);
}
