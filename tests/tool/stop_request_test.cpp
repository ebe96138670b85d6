// The watch of the stop signals, in process: a signal with its default action is noted
// instead of ending the run, and one ignored when the watch (or the run's take of the
// signals) begins stays ignored, is never noted and is left ignored when it ends.
#include <signal.h>
#include <string.h>

#include <gtest/gtest.h>

#include "tool/stop_request.h"

namespace stop_request_test {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void SetAction(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(signal_number, &action, nullptr), 0);
}

void (*ActionOf(int signal_number))(int) {
  struct sigaction action {};
  sigaction(signal_number, nullptr, &action);
  return action.sa_handler;
}

// Keeps the test process's actions of the stop signals and puts them back afterwards.
class StopWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int k = 0; k < 3; ++k) ASSERT_EQ(sigaction(kStopSignals[k], nullptr, &before_[k]), 0);
  }
  void TearDown() override {
    for (int k = 0; k < 3; ++k) sigaction(kStopSignals[k], &before_[k], nullptr);
  }

 private:
  struct sigaction before_[3];
};

// As under nohup: the ignored signal keeps its action while watched and after, and raising
// it notes nothing, so the run neither stops nor ends by it.
TEST_F(StopWatchTest, ASignalIgnoredAtTheStartStaysIgnored) {
  for (int ignored : kStopSignals) {
    SCOPED_TRACE(sigabbrev_np(ignored));
    for (int s : kStopSignals) SetAction(s, s == ignored ? SIG_IGN : SIG_DFL);
    ASSERT_EQ(watch_stop_signals(), 0);
    EXPECT_EQ(ActionOf(ignored), SIG_IGN);
    raise(ignored);
    EXPECT_EQ(stop_signal_noted(), 0);
    EXPECT_EQ(stop_signals_noted_count(), 0);
    end_watch_of_stop_signals();
    EXPECT_EQ(ActionOf(ignored), SIG_IGN);
    for (int s : kStopSignals) {
      if (s == ignored) continue;
      EXPECT_EQ(ActionOf(s), SIG_DFL) << sigabbrev_np(s);
    }
    // Taken for a whole run, where a stop ends it, the ignored one is left alone too.
    ASSERT_EQ(take_stop_signals(), 0);
    EXPECT_EQ(ActionOf(ignored), SIG_IGN);
    raise(ignored);
    give_back_stop_signals();
    EXPECT_EQ(ActionOf(ignored), SIG_IGN);
  }
}

// A signal with its default action, as a run from a shell has them, is watched: raised, it
// is noted and the process lives on. The test then watches anew, which forgets what was
// noted, so that the end of the watch does not end the test by that signal.
TEST_F(StopWatchTest, ASignalWithItsDefaultActionIsNoted) {
  for (int raised : kStopSignals) {
    SCOPED_TRACE(sigabbrev_np(raised));
    for (int s : kStopSignals) SetAction(s, SIG_DFL);
    ASSERT_EQ(watch_stop_signals(), 0);
    for (int s : kStopSignals) ASSERT_NE(ActionOf(s), SIG_DFL) << "not watched: " << sigabbrev_np(s);
    raise(raised);
    EXPECT_EQ(stop_signal_noted(), raised);
    raise(SIGHUP);
    EXPECT_EQ(stop_signal_noted(), raised) << "the first signal noted is kept";
    EXPECT_EQ(stop_signals_noted_count(), 2);
    ASSERT_EQ(watch_stop_signals(), 0);
    EXPECT_EQ(stop_signal_noted(), 0);
    end_watch_of_stop_signals();
  }
}

}  // namespace stop_request_test
