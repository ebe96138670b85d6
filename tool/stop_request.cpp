// Noting SIGINT, SIGTERM and SIGHUP while a run changes the device, and ending the run by
// the noted signal once it has said what it did.
#include "tool/stop_request.h"

#include <signal.h>

#include "tool/standard_output.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t g_noted = 0;
volatile sig_atomic_t g_count = 0;
struct sigaction g_before[kCount];
// Whether the watch put its handler on each signal: not on one that was ignored.
bool g_watched[kCount];
bool g_watching = false;

// The three signals block one another while one is noted, so the count is never torn.
void note(int signal_number) {
  if (!g_noted) g_noted = signal_number;
  if (g_count < 1000) g_count = g_count + 1;
}

void put_back_watched() {
  for (int k = 0; k < kCount; ++k) {
    if (g_watched[k]) sigaction(kStopSignals[k], &g_before[k], nullptr);
    g_watched[k] = false;
  }
}

}  // namespace

// A signal ignored when the watch begins (nohup ignores SIGHUP, a shell without job control
// SIGINT for a command run in the background) was asked to leave the run alone: it stays
// ignored, so it neither stops the change nor ends the run.
extern "C" int watch_stop_signals(void) {
  g_noted = 0;
  g_count = 0;
  struct sigaction action {};
  action.sa_handler = note;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (int k = 0; k < kCount; ++k) {
    g_watched[k] = false;
    const bool known = sigaction(kStopSignals[k], nullptr, &g_before[k]) == 0;
    if (known && !(g_before[k].sa_flags & SA_SIGINFO) && g_before[k].sa_handler == SIG_IGN) continue;
    if (!known || sigaction(kStopSignals[k], &action, nullptr) != 0) {
      put_back_watched();
      return -1;
    }
    g_watched[k] = true;
  }
  g_watching = true;
  return 0;
}

extern "C" int stop_signal_noted(void) { return g_noted; }

extern "C" int stop_signals_noted_count(void) { return g_count; }

extern "C" void end_watch_of_stop_signals(void) {
  if (!g_watching) return;
  g_watching = false;
  put_back_watched();
  const int noted = g_noted;
  if (!noted) return;
  // What the run printed is written out (or its failure said) before the signal ends it.
  flush_standard_output();
  // The signal now has its own action again: ending the run, unless the process chose
  // otherwise for it before the watch.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, noted);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  raise(noted);
}
