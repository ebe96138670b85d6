// The stop signals (SIGINT, SIGTERM, SIGHUP) during a run: each ends it once what it printed
// is written out, or, while a run changes the device, is noted and ends it afterwards.
#include "tool/stop_request.h"

#include <errno.h>
#include <signal.h>

#include "tool/standard_output.h"

namespace {

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile sig_atomic_t g_noting = 0;  // a stop is noted, not the end of the run
volatile sig_atomic_t g_noted = 0;
volatile sig_atomic_t g_count = 0;
struct sigaction g_before[kCount];
// Whether the handler is on each signal: not on one that was ignored.
volatile sig_atomic_t g_installed[kCount];
int g_holders = 0;  // take_stop_signals and watch_stop_signals that hold the handler
bool g_watching = false;

void put_back_installed() {
  for (int k = 0; k < kCount; ++k) {
    if (g_installed[k]) sigaction(kStopSignals[k], &g_before[k], nullptr);
    g_installed[k] = 0;
  }
}

// Ends the run by the signal: the actions it had before come back and it is raised again.
// With its default action it ends the process (status 128 + the signal); this returns only
// when the process handles it itself. Safe in a signal's handler.
void end_by(int signal_number) {
  put_back_installed();
  raise(signal_number);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// The three signals block one another while one is handled, so the count is never torn,
// and the stream of standard output is never half changed here (standard_output.h).
void on_stop(int signal_number) {
  if (g_noting) {
    if (!g_noted) g_noted = signal_number;
    if (g_count < 1000) g_count = g_count + 1;
    return;
  }
  const int saved = errno;
  write_out_standard_output_at_stop();
  end_by(signal_number);
  errno = saved;
}

// A signal ignored when the handler goes on (nohup ignores SIGHUP, a shell without job
// control SIGINT for a command run in the background) was asked to leave the run alone: it
// stays ignored, so it neither stops the change nor ends the run.
int hold_handler() {
  if (g_holders > 0) {
    ++g_holders;
    return 0;
  }
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) sigaddset(&action.sa_mask, signal_number);
  for (int k = 0; k < kCount; ++k) {
    g_installed[k] = 0;
    const bool known = sigaction(kStopSignals[k], nullptr, &g_before[k]) == 0;
    if (known && !(g_before[k].sa_flags & SA_SIGINFO) && g_before[k].sa_handler == SIG_IGN) continue;
    if (!known || sigaction(kStopSignals[k], &action, nullptr) != 0) {
      put_back_installed();
      return -1;
    }
    g_installed[k] = 1;
  }
  g_holders = 1;
  return 0;
}

void let_go_of_handler() {
  if (g_holders > 0 && --g_holders == 0) put_back_installed();
}

}  // namespace

extern "C" int take_stop_signals(void) { return hold_handler(); }

extern "C" void give_back_stop_signals(void) { let_go_of_handler(); }

extern "C" int watch_stop_signals(void) {
  g_noted = 0;
  g_count = 0;
  g_noting = 1;
  if (g_watching) return 0;
  if (hold_handler() != 0) {
    g_noting = 0;
    return -1;
  }
  g_watching = true;
  return 0;
}

extern "C" int stop_signal_noted(void) { return g_noted; }

extern "C" int stop_signals_noted_count(void) { return g_count; }

extern "C" void end_watch_of_stop_signals(void) {
  if (!g_watching) return;
  g_watching = false;
  // A stop that comes from here on ends the run through the handler, if one still holds it.
  g_noting = 0;
  const int noted = g_noted;
  if (noted) {
    // What the run printed is written out (or its failure said) before the signal ends it.
    flush_standard_output();
    end_by(noted);
  }
  let_go_of_handler();
}
