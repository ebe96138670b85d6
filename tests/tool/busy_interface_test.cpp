// A command interface left busy by a command that never finished: the run that sent it
// fails with the execution time-out (209), and every later run finds the busy bit already
// set before its own command and fails with code 1, sending nothing.
#include <string>

#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"

namespace busy_interface_test {

using namespace tool_test;

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};

using BusyInterfaceTest = ZvaDeviceTest;

TEST_F(BusyInterfaceTest, LaterRunsFailWithCodeOne) {
  StartDevice(kLimits);
  device().icmd().SetCompletionReads(sim::kNeverCompletes);
  icmd_test::ScopedEnv env;
  env.Set("KIV_ICMD_TIMEOUT", "10");  // ten polls: the time-out comes at once
  auto query = [] { return hart_group_query(icmd_test::kConfNode, HART_GROUP_ID_ALL, nullptr); };
  const std::string failed = "Unexpected error when querying group id: 1. Error code: ";
  EXPECT_EQ(Printed([&] { EXPECT_EQ(query(), -1); }), failed + "209\nTerminating..\n");
  const size_t commands = device().journal().Commands().size();
  for (int run = 0; run < 2; ++run) {
    reset_hart_tool_state();
    EXPECT_EQ(Printed([&] { EXPECT_EQ(query(), -1); }), failed + "1\nTerminating..\n");
  }
  EXPECT_EQ(device().journal().Commands().size(), commands);
  ExpectNothingHeld();
}

}  // namespace busy_interface_test
