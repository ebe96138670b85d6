// The simulators' end signals: their handler put on, or the default put back.
#include "sim/end_signals.h"

namespace sim {
namespace {

// Puts one handler on the signals listed here and reports which of them took it, so that
// DefaultEndSignals can reset exactly those and leave the ones found ignored as they were.
constexpr int kEndSignals[] = {SIGTERM, SIGINT, SIGHUP};

bool Ignored(int signal_number) {
  struct sigaction action {};
  // The two kinds of handler may share storage, so sa_handler is compared only when SA_SIGINFO is
  // clear. A failed query counts as not ignored.
  return sigaction(signal_number, nullptr, &action) == 0 && !(action.sa_flags & SA_SIGINFO) &&
         action.sa_handler == SIG_IGN;
}

}  // namespace

sigset_t CatchEndSignals(void (*handler)(int)) {
  sigset_t caught;
  sigemptyset(&caught);
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndSignals) sigaddset(&action.sa_mask, signal_number);
  for (int signal_number : kEndSignals) {
    if (Ignored(signal_number)) continue;
    if (sigaction(signal_number, &action, nullptr) == 0) sigaddset(&caught, signal_number);
  }
  return caught;
}

void DefaultEndSignals(const sigset_t &caught) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndSignals)
    if (sigismember(&caught, signal_number) == 1) sigaction(signal_number, &action, nullptr);
}

}  // namespace sim
