// The unmodified brenmoor binary on a simulated fabric at a node that answers nothing from
// the start: a responder left stopped by an earlier run, and a LID that no node holds while
// the keys are not looked up. The first register access fails as a device that does not
// answer (the MAD time-out, code 8) with status 255, never as a register too large (10d).
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/ib_e2e/shared_fabric_suite.h"

namespace ib_e2e {
namespace {

class BrenmoorLidSilentNode : public SharedFabricSuite<BrenmoorLidSilentNode> {
 public:
  static std::vector<std::string> FabricModel() { return e2e::kDefaultLimits; }

 protected:
  static test_support::ProcessResult Info(const std::string &device) {
    return fabric_->Run({BRENMOOR_BIN, "hart_group", "info", "-d", device}, 120);
  }
};

TEST_F(BrenmoorLidSilentNode, FirstRegisterAccessFailsByTheMadTimeOut) {
  const std::string no_answer = "Failed to access register with code: 8\n";
  fabric_->WriteKivConf("mkey_enable=no\n");

  // The responder stops at the group register's first block (the capability register goes
  // by class-0x0A MAD before it); the listing that got it there ends by the MAD time-out,
  // and the next run finds the node silent from its first MAD on.
  std::vector<std::string> model = e2e::kDefaultLimits;
  model.insert(model.end(), {"--stop-at-register", "0xC012"});
  fabric_->RestartResponder(model);
  test_support::ProcessResult hung = fabric_->Run({BRENMOOR_BIN, "hart_group", "query", "-d", "lid-1"}, 120);
  EXPECT_EQ(hung.exit_status, 255) << hung.err;
  EXPECT_EQ(hung.out, "Unexpected error when querying group id: 1. Error code: 8\nTerminating..\n");
  test_support::ProcessResult stopped = Info("lid-1");
  EXPECT_EQ(stopped.exit_status, 255) << stopped.err;
  EXPECT_EQ(stopped.out, no_answer);

  // No node holds LID 7: every MAD to it goes unanswered.
  test_support::ProcessResult absent = Info("lid-7");
  EXPECT_EQ(absent.exit_status, 255) << absent.err;
  EXPECT_EQ(absent.out, no_answer);

  // The stopped responder is resumed and ended with the fabric.
}

}  // namespace
}  // namespace ib_e2e
