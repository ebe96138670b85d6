// Listings and scans whose reads fail, against the simulated adapter: an id the device
// answers with "bad parameter" holds nothing and is passed over; any other failure stops
// the operation at that id with one message and a failure, before a total is printed and
// before anything more is sent.
#include <errno.h>
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"

namespace failed_reads_test {

using namespace tool_test;

// 64 HARTs, 8 HART objects, 8 HARTs per group, 3 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 8, 8, 3, 4};
const std::vector<GroupSpec> kGroups = {{1, "one", {1}}, {2, "two", {2}}};
const std::vector<PartitionSpec> kPartitions = {{1, 0, {3}, {40}}, {2, 0, {4}, {41}}};
const std::string kOne = GroupDetails(1, "one", {1});
const std::string kTwo = GroupDetails(2, "two", {2});
const std::string kPartitionOne = PartitionDetails(1, 0, "3", "40");
const std::string kPartitionTwo = PartitionDetails(2, 0, "4", "41");
const char kFile[] = R"({"hart_groups": [{"name": "new", "range": "5"}]})";
const std::string kWalked = "Applying the below groups:\n1)\t- Name: new\n\t- Range: 5\n";
const std::string kDestroying = "\nDestroying all old HART groups, before applying new ones...\n";

std::string GroupFailure(int id, const std::string &code) {
  return "Unexpected error when querying group id: " + std::to_string(id) +
         ". Error code: " + code + "\nTerminating..\n";
}
std::string PartitionFailure(int id, const std::string &code) {
  return "Error when querying partition id: " + std::to_string(id) + ". Error code: " + code +
         "\nTerminating..\n";
}
std::string Destroyed(int id) {
  return "Group with group id: " + std::to_string(id) + ", was destroyed successfully\n";
}

// What a read may give, injected into the read of the second group or partition (the
// access at `access`, counted over both registers, for the faults below the register).
struct Answer {
  std::string label;
  std::string code;       // empty: the device says the id holds nothing
  bool reaches_register;  // the failed read is an access of the register itself
  std::function<void(sim::FaultPlan &, uint16_t reg, int access)> inject;
};

const Answer kAnswers[] = {
    {"BadParameter", "", true,
     [](sim::FaultPlan &f, uint16_t reg, int) { f.RegisterStatus(reg, sim::kMethodGet, 7, 2); }},
    {"ResourceNotAvailable", "10a", true,
     [](sim::FaultPlan &f, uint16_t reg, int) { f.RegisterStatus(reg, sim::kMethodGet, 8, 2); }},
    {"Busy", "103", true,
     [](sim::FaultPlan &f, uint16_t reg, int) { f.RegisterStatus(reg, sim::kMethodGet, 1, 2); }},
    {"IcmdStatus", "203", false,
     [](sim::FaultPlan &f, uint16_t, int access) {
       f.IcmdStatus(sim::kOpcodeAccessRegister, 3, access);
     }},
    // The request of that access never reaches the mailbox; later ones would.
    {"TransportFailure", "200", false,
     [](sim::FaultPlan &f, uint16_t, int access) {
       f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite, {true, EIO, 0},
                          access, 1, 0x100000);
     }},
};

// One listing or scan, with the outcomes of a failed read and of an id passed over.
struct Operation {
  std::string label;
  uint16_t reg;  // the register whose second read is hit
  int access;    // that read's place among all register accesses of the operation
  std::function<int()> run;
  std::string before_failure, after_failure;  // printed around the failure message
  std::vector<std::string> accesses_to_failure;
  // When the device answers that id as empty: what is printed, the result and the groups.
  std::string passed_over;
  int passed_over_result;
  std::vector<GroupSpec> groups_passed_over;
};

int ApplyFile(const char *json) {
  FILE *stream = tmpfile();
  if (!stream) return 99;
  fputs(json, stream);
  int result = hart_group_apply(icmd_test::kConfNode, stream);
  fclose(stream);
  return result;
}

void SetMask(uint32_t *mask, std::initializer_list<int> numbers) {
  for (int n : numbers) set_member_mask(n, -1, mask);
}

const std::vector<std::string> kPartitionReads = Gets("partition", 1, 3);
const std::vector<std::string> kGroupReads = Gets("group", 1, 15);

const Operation kOperations[] = {
    {"GroupListing", sim::kRegHartGroup, 2,
     [] { return hart_group_query(icmd_test::kConfNode, HART_GROUP_ID_ALL, nullptr); },
     "1) " + kOne + "\n", "", Gets("group", 1, 2),
     "1) " + kOne + "\nIn total there are 1 HART groups configured.\n", 0, kGroups},
    {"GroupSearchByName", sim::kRegHartGroup, 2,
     [] { return hart_group_query(icmd_test::kConfNode, 0, "two"); }, "", "", Gets("group", 1, 2),
     "No group with name: \"two\" exists.\n", -1, kGroups},
    {"PartitionListing", sim::kRegHartPartition, 2,
     [] { return partition_query(icmd_test::kConfNode, HART_PARTITION_ID_ALL); },
     "1) " + kPartitionOne + "\n", "", Gets("partition", 1, 2),
     "1) " + kPartitionOne + "\nIn total there are 1 HART partitions configured.\n", 0, kGroups},
    {"GroupCreationReadingGroups", sim::kRegHartGroup, 2, [] {
       SetMask(given_member_mask, {5});
       return hart_group_create(icmd_test::kConfNode, "new");
     },
     "",
     "HART group creation failed.\n",
     Gets("group", 1, 2),
     "Group created successfully-\n" + GroupDetails(3, "new", {5}),
     0,
     {kGroups[0], kGroups[1], {3, "new", {5}}}},
    {"GroupCreationReadingPartitions", sim::kRegHartPartition, 15 + 2, [] {
       SetMask(given_member_mask, {5});
       return hart_group_create(icmd_test::kConfNode, "new");
     },
     "",
     "HART group creation failed.\n",
     Concat({kGroupReads, Gets("partition", 1, 2)}),
     "Group created successfully-\n" + GroupDetails(3, "new", {5}),
     0,
     {kGroups[0], kGroups[1], {3, "new", {5}}}},
    {"PartitionCreationReadingPartitions", sim::kRegHartPartition, 2, [] {
       SetMask(given_member_mask, {50});
       SetMask(given_vhca_bit_mask, {9});
       return partition_create(icmd_test::kConfNode, 0);
     },
     "", "HART partition creation failed.\n", Gets("partition", 1, 2), "Partition created successfully-\n" + PartitionDetails(3, 0, "9", "50"), 0, kGroups},
    {"PartitionCreationReadingGroups", sim::kRegHartGroup, 3 + 2, [] {
       SetMask(given_member_mask, {50});
       SetMask(given_vhca_bit_mask, {9});
       return partition_create(icmd_test::kConfNode, 0);
     },
     "", "HART partition creation failed.\n", Concat({kPartitionReads, Gets("group", 1, 2)}), "Partition created successfully-\n" + PartitionDetails(3, 0, "9", "50"), 0, kGroups},
    {"ApplyReadingPartitions", sim::kRegHartPartition, 2, [] { return ApplyFile(kFile); }, "", "", Gets("partition", 1, 2), kWalked + kDestroying + Destroyed(1) + Destroyed(2) + "1) " + GroupDetails(1, "new", {5}) + "\nIn total there are 1 HART groups configured.\n", 0, {{1, "new", {5}}}},
    {"ApplyReadingTheOldGroups", sim::kRegHartGroup, 3 + 2, [] { return ApplyFile(kFile); }, kWalked, "", Concat({kPartitionReads, Gets("group", 1, 2)}),
     // Group 2 is not known as an old group, so the apply neither destroys nor restores it.
     kWalked + kDestroying + Destroyed(1) + "1) " + GroupDetails(1, "new", {5}) + "\n2) " + kTwo + "\nIn total there are 2 HART groups configured.\n",
     0,
     {{1, "new", {5}}, kGroups[1]}},
};

void PrintTo(const Operation &op, std::ostream *os) { *os << op.label; }
void PrintTo(const Answer &answer, std::ostream *os) { *os << answer.label; }

class FailedReadTest : public ZvaDeviceTest,
                       public ::testing::WithParamInterface<std::tuple<Operation, Answer>> {};

TEST_P(FailedReadTest, OnlyAnEmptyIdIsPassedOver) {
  const Operation &op = std::get<0>(GetParam());
  const Answer &answer = std::get<1>(GetParam());
  StartDevice(kLimits);
  Seed(kGroups, kPartitions);
  answer.inject(device().faults(), op.reg, op.access);
  int result = 99;
  std::string printed = Printed([&] { result = op.run(); });
  if (answer.code.empty()) {
    EXPECT_EQ(printed, op.passed_over);
    EXPECT_EQ(result, op.passed_over_result);
    ExpectDeviceGroups(op.groups_passed_over);
  } else {
    const std::string failure = op.reg == sim::kRegHartGroup ? GroupFailure(2, answer.code)
                                                             : PartitionFailure(2, answer.code);
    EXPECT_EQ(printed, op.before_failure + failure + op.after_failure);
    EXPECT_EQ(result, -1);
    // Nothing is sent after the failed read, and the device is as it was.
    std::vector<std::string> accesses = op.accesses_to_failure;
    if (!answer.reaches_register) accesses.pop_back();
    EXPECT_EQ(Accesses(), accesses);
    ExpectDeviceGroups(kGroups);
    ExpectDevicePartitions(kPartitions);
  }
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedReadTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations),
                                            ::testing::ValuesIn(kAnswers)),
                         [](const auto &info) {
                           return std::get<0>(info.param).label + "_" +
                                  std::get<1>(info.param).label;
                         });

// Each read of a walk sets only the id: the rest of its request is what the previous reply
// left, as the device gave it.
TEST_F(ZvaDeviceTest, WalkReadsCarryThePreviousReply) {
  StartDevice(kLimits);
  Seed(kGroups, kPartitions);
  Printed([] { hart_group_query(icmd_test::kConfNode, HART_GROUP_ID_ALL, nullptr); });
  Printed([] { partition_query(icmd_test::kConfNode, HART_PARTITION_ID_ALL); });
  const auto groups = device().journal().Registers(sim::kRegHartGroup);
  ASSERT_EQ(groups.size(), 15u);
  const sim::GroupRequest second = sim::UnpackGroupRequest(groups[1].image.data());
  const sim::GroupRequest third = sim::UnpackGroupRequest(groups[2].image.data());
  EXPECT_EQ(second.id, 2);
  EXPECT_EQ(second.name, sim::GroupNameAsToolWrites("one"));
  EXPECT_EQ(second.mask, MaskOf({1}));
  EXPECT_EQ(third.id, 3);
  EXPECT_EQ(third.name, sim::GroupNameAsToolWrites("two"));
  EXPECT_EQ(third.mask, MaskOf({2}));
  const auto partitions = device().journal().Registers(sim::kRegHartPartition);
  ASSERT_EQ(partitions.size(), 3u);
  const sim::PartitionRequest p2 = sim::UnpackPartitionRequest(partitions[1].image.data());
  EXPECT_EQ(p2.id, 2);
  EXPECT_EQ(p2.num_vhca_id, 1);
  EXPECT_EQ(p2.vhca_id[0], 3);
  EXPECT_EQ(p2.mask, MaskOf({40}));
  ExpectNothingHeld();
}

}  // namespace failed_reads_test
