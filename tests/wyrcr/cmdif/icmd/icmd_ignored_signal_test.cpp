// A stop signal that is ignored while the ICMD semaphore is taken stays ignored: the hold
// around the semaphore leaves it alone, so one that comes meanwhile is dropped, as it would
// be without the hold, instead of waiting as pending for a handler installed before the
// release. The other stop signals are still held.
#include <signal.h>

#include <initializer_list>
#include <string>

#include "tests/wyrcr/icmd_fixture.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"
#include "wyrcr/handle/mfile_internal.h"

namespace icmd_ignored_signal_test {
namespace {

using icmd_test::IcmdTest;
using icmd_test::Road;
using icmd_test::SignalBlocked;

bool Pending(int signal_number) {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, signal_number) == 1;
}

class IcmdIgnoredSignalTest : public IcmdTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(GetParam(), &ignore, &before_), 0);
  }
  void TearDown() override {
    sigaction(GetParam(), &before_, nullptr);
    IcmdTest::TearDown();
  }
  struct sigaction before_ {};
};

TEST_P(IcmdIgnoredSignalTest, StaysIgnoredWhileTheSemaphoreIsHeld) {
  const int ignored = GetParam();
  ASSERT_NE(Open(Road::kVsec), nullptr);
  ASSERT_EQ(icmd_take_semaphore(handle_), ME_OK);
  EXPECT_FALSE(SignalBlocked(ignored));
  for (int other : {SIGINT, SIGTERM, SIGHUP}) {
    if (other == ignored) continue;
    EXPECT_TRUE(SignalBlocked(other)) << sigabbrev_np(other) << " is still held";
  }
  raise(ignored);
  EXPECT_FALSE(Pending(ignored)) << "an ignored signal waits for the release";
  ASSERT_EQ(icmd_clear_semaphore(handle_), ME_OK);
  EXPECT_EQ(handle_->stop_signals_held, 0);
}

INSTANTIATE_TEST_SUITE_P(StopSignals, IcmdIgnoredSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace icmd_ignored_signal_test
