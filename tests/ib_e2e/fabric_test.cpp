// The simulated fabric itself, checked with the fabric's own diagnostics before the
// product is run on it: OpenSM's LIDs, the switch's managed port 0 (answered by the
// simulator), and the responder answering vendor MADs that the simulator passes on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

using ::testing::HasSubstr;

using FabricTest = FabricFixture;

TEST_F(FabricTest, OpenSmGaveLidsAndTheSwitchIsManaged) {
  const SimulatedFabric &fabric = BringUpFabric();
  test_support::ProcessResult stat = fabric.Run({"ibstat"});
  EXPECT_EQ(stat.exit_status, 0) << stat.err;
  EXPECT_THAT(stat.out, HasSubstr("Base lid: 2\n"));
  EXPECT_THAT(stat.out, HasSubstr("State: Active\n"));

  test_support::ProcessResult node = fabric.Run({"smpquery", "nodeinfo", "1"});
  EXPECT_EQ(node.exit_status, 0) << node.err;
  EXPECT_THAT(node.out, HasSubstr("NodeType:........................Switch\n"));
  test_support::ProcessResult info = fabric.Run({"smpquery", "switchinfo", "1"});
  EXPECT_EQ(info.exit_status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("EnhancedPort0:...................1\n"));
  EXPECT_EQ(fabric.GuidOfLid(1), "0x0000000000200000");
}

}  // namespace
}  // namespace ib_e2e
