// "hart_group apply" against the simulated adapter: the file is checked whole before the
// device changes, then the old groups go, the file's groups come in file order and the
// result is listed; the handle is closed on every path.
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"

namespace {

using namespace tool_test;

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};
const std::string kProblem = "Problem processing the HART group configuration file given.\n";
const std::string kDestroying = "\nDestroying all old HART groups, before applying new ones...\n";
const std::string kApplying = "Applying the below groups:\n";

std::string Destroyed(int id) {
  return "Group with group id: " + std::to_string(id) + ", was destroyed successfully\n";
}

std::string Listed(int number, int id, const std::string &name, const std::vector<int> &harts) {
  return std::to_string(number) + ") " + GroupDetails(id, name, harts) + "\n";
}

std::string Total(int groups) {
  return "In total there are " + std::to_string(groups) + " HART groups configured.\n";
}

// A file group as the walk prints it.
std::string Walked(int number, const std::string &name, const std::string &range) {
  return std::to_string(number) + ")\t- Name: " + name + "\n\t- Range: " + range + "\n";
}

const std::vector<std::string> kPartitionScan = Gets("partition", 1, kLimits.partitions);

// The accesses of an apply that got past the file: the partition scan, a destroy of every
// id, `creates` creations and the final listing.
std::vector<std::string> AppliedAccesses(int creates) {
  std::vector<std::string> destroys;
  for (int id = 1; id <= 15; ++id) destroys.push_back("destroy group " + std::to_string(id));
  return Concat({kPartitionScan, destroys, std::vector<std::string>(creates, "create group"),
                 Gets("group", 1, 15)});
}

// One partition reserving one group (two HART objects) on HARTs 40-47, and one old group.
const std::vector<PartitionSpec> kPartition = {{1, 1, {3}, {40, 41, 42, 43, 44, 45, 46, 47}}};
const std::vector<GroupSpec> kOldGroup = {{1, "old", {0, 1, 2, 3}}};

struct ApplyCase {
  std::string label;
  std::vector<GroupSpec> groups;
  std::vector<PartitionSpec> partitions;
  std::string json;
  std::string printed;
  int result;
  std::vector<GroupSpec> groups_after;
  std::vector<std::string> accesses;
};

void PrintTo(const ApplyCase &c, std::ostream *os) { *os << c.label; }

class GroupApplyTest : public ZvaDeviceTest, public ::testing::WithParamInterface<ApplyCase> {
 protected:
  int Apply(const std::string &device, const std::string &json, std::string *printed) {
    FILE *stream = tmpfile();
    EXPECT_NE(stream, nullptr);
    if (!stream) return 99;
    EXPECT_EQ(fwrite(json.data(), 1, json.size(), stream), json.size());
    int result = 99;
    *printed = Printed([&] { result = hart_group_apply(device.c_str(), stream); });
    fclose(stream);
    return result;
  }
};

TEST_P(GroupApplyTest, PrintsAndLeavesTheDeviceAsExpected) {
  const ApplyCase &c = GetParam();
  StartDevice(kLimits);
  Seed(c.groups, c.partitions);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, c.json, &printed), c.result);
  EXPECT_EQ(printed, c.printed);
  ExpectDeviceGroups(c.groups_after);
  EXPECT_EQ(Accesses(), c.accesses);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupApplyTest,
    ::testing::Values(
        ApplyCase{"EmptyListDestroysEveryGroup",
                  {{1, "one", {1}}, {3, "three", {3}}}, {}, R"({"hart_groups": []})",
                  kDestroying + Destroyed(1) + Destroyed(3) + Total(0), 0, {},
                  AppliedAccesses(0)},
        ApplyCase{"MayTakeTheHartsOfAnOldGroup", kOldGroup, {},
                  R"({"hart_groups": [{"name": "new", "range": "2-5"}]})",
                  kApplying + Walked(1, "new", "2-5") + kDestroying + Destroyed(1) +
                      Listed(1, 1, "new", {2, 3, 4, 5}) + Total(1),
                  0, {{1, "new", {2, 3, 4, 5}}}, AppliedAccesses(1)},
        ApplyCase{"MayNotTakeTheHartsOfAPartition", kOldGroup, kPartition,
                  R"({"hart_groups": [{"name": "new", "range": "45"}]})",
                  kApplying + Walked(1, "new", "45") +
                      "There is an overlap of HARTs between the mask given and another existing "
                      "HART object (group/partition)\n" + kProblem,
                  -1, kOldGroup, kPartitionScan},
        ApplyCase{"ThreeGroupsBesideAPartitionExceedTheBudget", kOldGroup, kPartition,
                  R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"},
                                      {"name": "c", "range": "12"}]})",
                  kApplying + Walked(1, "a", "10") + Walked(2, "b", "11") +
                      "The number of groups in the config file, plus 2 existing/reserved ones, "
                      "exceeds the 4 groups allowed\n" + kProblem,
                  -1, kOldGroup, kPartitionScan},
        ApplyCase{"TwoGroupsBesideAPartitionFit", kOldGroup, kPartition,
                  R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})",
                  kApplying + Walked(1, "a", "10") + Walked(2, "b", "11") + kDestroying +
                      Destroyed(1) + Listed(1, 1, "a", {10}) + Listed(2, 2, "b", {11}) + Total(2),
                  0, {{1, "a", {10}}, {2, "b", {11}}}, AppliedAccesses(2)},
        ApplyCase{"SixteenCharacterNameReachesNothing", kOldGroup, {},
                  R"({"hart_groups": [{"name": "0123456789abcdef", "range": "10"}]})",
                  kApplying + "1)\t- Name: 0123456789abcdef\nGroup name- 0123456789abcdef, has "
                              "more chars the maximum 15 chars allowed \n" + kProblem,
                  -1, kOldGroup, kPartitionScan},
        ApplyCase{"TextThatIsNotJsonNeverOpensTheDevice", kOldGroup, {}, "not json at all {",
                  kProblem, -1, kOldGroup, {}}),
    [](const auto &info) { return info.param.label; });

// The second creation is refused: the apply stops with the register's messages and -1, the
// first new group stays, and the handle is closed.
TEST_F(GroupApplyTest, CreationRefusedByTheDevice) {
  StartDevice(kLimits);
  Seed(kOldGroup, {});
  // SETs of the group register: 15 destroys, then the creations.
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 15 + 2);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode,
                  R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})",
                  &printed),
            -1);
  EXPECT_EQ(printed, kApplying + Walked(1, "a", "10") + Walked(2, "b", "11") + kDestroying +
                         Destroyed(1) +
                         "Failed to access register with code: 10a\n"
                         "Make sure the sum of HART groups + partitions + each partition's "
                         "max_num_hart_group, doesn't exceed 4 ZVA HART objects allowed\n"
                         "Fatal error, failed to create HART group with id: 2\n");
  ExpectDeviceGroups({{1, "a", {10}}});
  std::vector<std::string> expected = AppliedAccesses(2);
  expected.resize(expected.size() - 15);  // no listing
  EXPECT_EQ(Accesses(), expected);
  ExpectNothingHeld();
}

TEST_F(GroupApplyTest, DeviceThatCannotBeOpened) {
  StartDevice(kLimits);
  std::string printed;
  EXPECT_EQ(Apply("/dev/zun/absent_pciconf0", R"({"hart_groups": []})", &printed), -1);
  EXPECT_EQ(printed,
            "Unexpected error: Inaccessible/no privileges/invalid device: /dev/zun/absent_pciconf0\n");
  EXPECT_TRUE(Accesses().empty());
  ExpectNothingHeld();
}

}  // namespace
