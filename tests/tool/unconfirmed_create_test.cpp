// A group or partition creation whose reply was lost: the tool says "failed" only once the
// device has shown the object absent, names the object when a read finds it, and otherwise
// says that the device may hold it; every such run ends with -1.
#include <functional>
#include <string>
#include <vector>

#include "tests/tool/icmd_fault_places.h"
#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"

namespace unconfirmed_create_test {

using namespace tool_test;

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};

// Both creations read groups 1 to 15 and partitions 1 and 2 before they send theirs: the
// creation is the device handle's 18th register access.
constexpr int kCreation = 15 + 2 + 1;

// The command is carried out, but its completion is never seen.
void CreationCompletionLost(sim::FaultPlan &f) { CompletionLost(f, kCreation); }
// Every request from the one after the creation on fails to reach the device.
void RoadGoneAfterTheCreation(sim::FaultPlan &f) { RequestsLost(f, kCreation + 1, sim::kForever); }
// The creation's request never reaches the device; the road works again after it.
void RequestLost(sim::FaultPlan &f) { RequestsLost(f, kCreation, 1); }

std::string AccessFailed(const std::string &code) {
  return "Failed to access register with code: " + code +
         "\nMake sure the sum of HART groups + partitions + each partition's "
         "max_num_hart_group, doesn't exceed 4 ZVA HART objects allowed\n";
}

struct LostReplyCase {
  std::string label;
  bool partition;  // partition create; else hart_group create
  std::function<void(sim::FaultPlan &)> inject;
  std::string printed;
  bool on_device;  // the device holds the new object afterwards
};

void PrintTo(const LostReplyCase &c, std::ostream *os) { *os << c.label; }

class LostCreationReplyTest : public ZvaDeviceTest,
                              public ::testing::WithParamInterface<LostReplyCase> {};

TEST_P(LostCreationReplyTest, SaysOnlyWhatTheDeviceShowed) {
  const LostReplyCase &c = GetParam();
  StartDevice(kLimits);
  c.inject(device().faults());
  ASSERT_EQ(parse_member_mask("40", given_member_mask, HART_MASK_WORDS), 0);
  ASSERT_EQ(parse_member_mask("3", given_vhca_bit_mask, VHCA_MASK_WORDS), 0);
  int result = 0;
  const std::string printed = Printed([&] {
    result = c.partition ? partition_create(icmd_test::kConfNode, 0)
                         : hart_group_create(icmd_test::kConfNode, "new");
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed, c.printed);
  if (c.partition) {
    ExpectDevicePartitions(c.on_device ? std::vector<PartitionSpec>{{1, 0, {3}, {40}}}
                                       : std::vector<PartitionSpec>{});
  } else {
    ExpectDeviceGroups(c.on_device ? std::vector<GroupSpec>{{1, "new", {40}}}
                                   : std::vector<GroupSpec>{});
  }
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LostCreationReplyTest,
    ::testing::Values(
        LostReplyCase{"GroupFoundByTheRead", false, CreationCompletionLost,
                      AccessFailed("209") +
                          "HART group creation was not confirmed, but the device holds the "
                          "group-\n" +
                          GroupDetails(1, "new", {40}),
                      true},
        LostReplyCase{"GroupOnARoadThatStaysDown", false,
                      [](sim::FaultPlan &f) {
                        CreationCompletionLost(f);
                        RoadGoneAfterTheCreation(f);
                      },
                      AccessFailed("209") +
                          "HART group creation was not confirmed: the device may hold the group "
                          "\"new\"\n",
                      true},
        LostReplyCase{"GroupShownAbsentByTheRead", false, RequestLost,
                      AccessFailed("200") + "HART group creation failed.\n", false},
        LostReplyCase{"PartitionFoundByTheRead", true, CreationCompletionLost,
                      AccessFailed("209") +
                          "HART partition creation was not confirmed, but the device holds the "
                          "partition-\n" +
                          PartitionDetails(1, 0, "3", "40"),
                      true},
        LostReplyCase{"PartitionOnARoadThatStaysDown", true,
                      [](sim::FaultPlan &f) {
                        CreationCompletionLost(f);
                        RoadGoneAfterTheCreation(f);
                      },
                      AccessFailed("209") +
                          "HART partition creation was not confirmed: the device may hold the "
                          "partition\n",
                      true},
        LostReplyCase{"PartitionShownAbsentByTheRead", true, RequestLost,
                      AccessFailed("200") + "HART partition creation failed.\n", false}),
    [](const auto &info) { return info.param.label; });

}  // namespace unconfirmed_create_test
