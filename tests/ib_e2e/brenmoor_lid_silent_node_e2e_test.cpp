// The unmodified brenmoor binary on a simulated fabric at a node that answers nothing from
// the start: a responder left stopped by an earlier run, and a LID that no node holds while
// the keys are not looked up. The first register access fails as a device that does not
// answer (the MAD time-out, code 8, and the device named as one that does not answer) with
// status 255, never as a register too large (10d); so does a node whose responder was killed.
#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/e2e/e2e_fixture.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

class BrenmoorLidSilentNode : public SharedFabricSuite<BrenmoorLidSilentNode> {
 public:
  static std::vector<std::string> FabricModel() { return e2e::kDefaultLimits; }

 protected:
  static test_support::ProcessResult Info(const std::string &device) {
    return fabric_->Run({BRENMOOR_BIN, "hart_group", "info", "-d", device}, 120);
  }
  static constexpr int kMoreEnds = 2;
};

TEST_F(BrenmoorLidSilentNode, FirstRegisterAccessFailsByTheMadTimeOut) {
  const std::string no_answer = "Failed to access register with code: 8\nThe device does not answer: ";
  fabric_->WriteKivConf(SimulatedFabric::kFirstKivConf);

  // The responder stops at the group register's first block (the capability register goes
  // by class-0x0A MAD before it); the listing that got it there ends by the MAD time-out,
  // and the next run finds the node silent from its first MAD on.
  std::vector<std::string> model = e2e::kDefaultLimits;
  model.insert(model.end(), {"--stop-at-register", "0xC012"});
  fabric_->RestartResponder(model);
  test_support::ProcessResult hung = fabric_->Run({BRENMOOR_BIN, "hart_group", "query", "-d", "lid-1"}, 120);
  EXPECT_EQ(hung.exit_status, 255) << hung.err;
  EXPECT_EQ(hung.out, "Unexpected error when querying group id: 1. Error code: 8\nTerminating..\n"
                      "The device does not answer: lid-1\n");
  test_support::ProcessResult stopped = Info("lid-1");
  EXPECT_EQ(stopped.exit_status, 255) << stopped.err;
  EXPECT_EQ(stopped.out, no_answer + "lid-1\n");

  // No node holds LID 7: every MAD to it goes unanswered.
  test_support::ProcessResult absent = Info("lid-7");
  EXPECT_EQ(absent.exit_status, 255) << absent.err;
  EXPECT_EQ(absent.out, no_answer + "lid-7\n");

  // Resumed with the retries of both runs waiting for it and ended at once, the responder
  // leaves the fabric with status 0, however many MADs are still on their way to it; so
  // again after a listing alone (each end meets the MADs at another moment).
  fabric_->ResumeResponder();
  EXPECT_EQ(fabric_->EndResponder(SIGTERM), 0);
  for (int again = 0; again < kMoreEnds; ++again) {
    fabric_->RestartResponder(model);
    EXPECT_EQ(fabric_->Run({BRENMOOR_BIN, "hart_group", "query", "-d", "lid-1"}, 120).exit_status, 255);
    fabric_->ResumeResponder();
    EXPECT_EQ(fabric_->EndResponder(SIGTERM), 0) << "end " << again + 2;
  }
}

// The responder is killed while a listing waits on it (at its stop on the group register's
// first block): that listing, and a creation run after it on the node left without its
// vendor firmware, fail with 255 as a device that does not answer (the MAD time-out), never
// as a register too large (10d). A killed client stays registered with the fabric
// simulator, so no responder could attach after it: this case has a fabric of its own.
using BrenmoorLidKilledResponder = FabricFixture;

TEST_F(BrenmoorLidKilledResponder, QueryAndCreateFailAsADeviceThatDoesNotAnswer) {
  std::vector<std::string> model = e2e::kDefaultLimits;
  model.insert(model.end(), {"--stop-at-register", "0xC012"});
  SimulatedFabric &fabric = BringUpFabric(model);
  test_support::ProcessResult query;
  std::thread listing(
      [&] { query = fabric.Run({BRENMOOR_BIN, "hart_group", "query", "-d", "lid-1"}, 120); });
  const bool stopped = fabric.WaitForResponderStop();
  fabric.KillResponder();
  listing.join();
  ASSERT_TRUE(stopped) << query.out;
  test_support::ProcessResult create = fabric.Run(
      {BRENMOOR_BIN, "hart_group", "create", "-n", "new", "-r", "40", "-d", "lid-1"}, 120);
  const std::string silent = "The device does not answer: lid-1\n";
  EXPECT_EQ(query.exit_status, 255) << query.err;
  EXPECT_EQ(query.out,
            "Unexpected error when querying group id: 1. Error code: 8\nTerminating..\n" + silent);
  EXPECT_EQ(create.exit_status, 255) << create.err;
  EXPECT_EQ(create.out, "Failed to access register with code: 8\n" + silent);
}

}  // namespace
}  // namespace ib_e2e
