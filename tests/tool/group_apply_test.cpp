// "hart_group apply" against the simulated adapter: the file is checked whole before the
// device changes, then the old groups go, the file's groups come in file order and the
// result is listed; the handle is closed on every path.
#include <errno.h>
#include <signal.h>
#include <stdio.h>

#include <functional>
#include <map>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>

#include "tests/tool/icmd_fault_places.h"
#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"

namespace group_apply_test {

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

std::vector<std::string> Destroys(const std::vector<int> &ids) {
  std::vector<std::string> out;
  for (int id : ids) out.push_back("destroy group " + std::to_string(id));
  return out;
}

// The accesses of an apply that got past the file: the partition scan, the reading of the
// old groups, a destroy of each old group, `creates` creations and the final listing.
std::vector<std::string> AppliedAccesses(const std::vector<int> &old_ids, int creates) {
  return Concat({kPartitionScan, Gets("group", 1, 15), Destroys(old_ids),
                 std::vector<std::string>(creates, "create group"), Gets("group", 1, 15)});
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

class ApplyTest : public ZvaDeviceTest {};

class GroupApplyTest : public ApplyTest, public ::testing::WithParamInterface<ApplyCase> {};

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
                  {{1, "one", {1}}, {3, "three", {3}}},
                  {},
                  R"({"hart_groups": []})",
                  kDestroying + Destroyed(1) + Destroyed(3) + Total(0),
                  0,
                  {},
                  AppliedAccesses({1, 3}, 0)},
        ApplyCase{"MayTakeTheHartsOfAnOldGroup", kOldGroup, {}, R"({"hart_groups": [{"name": "new", "range": "2-5"}]})", kApplying + Walked(1, "new", "2-5") + kDestroying + Destroyed(1) + Listed(1, 1, "new", {2, 3, 4, 5}) + Total(1), 0, {{1, "new", {2, 3, 4, 5}}}, AppliedAccesses({1}, 1)},
        ApplyCase{"MayNotTakeTheHartsOfAPartition", kOldGroup, kPartition,
                  R"({"hart_groups": [{"name": "new", "range": "45"}]})",
                  kApplying + Walked(1, "new", "45") +
                      "There is an overlap of HARTs between the mask given and another existing "
                      "HART object (group/partition)\n" +
                      kProblem,
                  -1, kOldGroup, kPartitionScan},
        ApplyCase{"ThreeGroupsBesideAPartitionExceedTheBudget", kOldGroup, kPartition,
                  R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"},
                                      {"name": "c", "range": "12"}]})",
                  kApplying + Walked(1, "a", "10") + Walked(2, "b", "11") +
                      "The number of groups in the config file, plus 2 existing/reserved ones, "
                      "exceeds the 4 groups allowed\n" +
                      kProblem,
                  -1, kOldGroup, kPartitionScan},
        ApplyCase{"TwoGroupsBesideAPartitionFit", kOldGroup, kPartition, R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})", kApplying + Walked(1, "a", "10") + Walked(2, "b", "11") + kDestroying + Destroyed(1) + Listed(1, 1, "a", {10}) + Listed(2, 2, "b", {11}) + Total(2), 0, {{1, "a", {10}}, {2, "b", {11}}}, AppliedAccesses({1}, 2)},
        ApplyCase{"SixteenCharacterNameReachesNothing", kOldGroup, {}, R"({"hart_groups": [{"name": "0123456789abcdef", "range": "10"}]})", kApplying + "1)\t- Name: 0123456789abcdef\nGroup name- 0123456789abcdef, has "
                                                                                                                                                        "more chars the maximum 15 chars allowed \n" +
                                                                                                                                                kProblem,
                  -1,
                  kOldGroup,
                  kPartitionScan},
        ApplyCase{"TextThatIsNotJsonNeverOpensTheDevice", kOldGroup, {}, "not json at all {", kProblem, -1, kOldGroup, {}}),
    [](const auto &info) { return info.param.label; });

// ---- failures once the device has started to change ----

// Three old groups (one with a name that fills all 16 bytes of its slot) and a file of two
// new ones.
const std::vector<GroupSpec> kOldGroups = {
    {1, "old one", {0, 1, 2, 3}}, {2, "sixteen chars ok", {4, 5}}, {3, "x", {63}}};
const char kTwoNewGroups[] =
    R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})";
const std::string kWalkedTwo = kApplying + Walked(1, "a", "10") + Walked(2, "b", "11");
const std::string kRestoring = "Restoring the previous HART groups\n";
const std::string kOldGroupsDestroyed = kDestroying + Destroyed(1) + Destroyed(2) + Destroyed(3);

// Positions of an apply's register accesses over the three old groups, counted from 1 as the
// device handle makes them (and as the journal holds them): partition ids 1 and 2 are read,
// then group ids 1 to 15, then the three old groups are destroyed and the file's groups
// created.
constexpr int kPartitionReads = 2;                 // partition ids 1 and 2
constexpr int kReads = kPartitionReads + 15;       // every read before the first destroy
constexpr int kFirstDestroy = kReads + 1;          // of old group 1
constexpr int kSecondDestroy = kReads + 2;         // of old group 2
constexpr int kLastDestroy = kReads + 3;           // of old group 3
constexpr int kFirstCreation = kLastDestroy + 1;   // of the file's first group
constexpr int kSecondCreation = kLastDestroy + 2;  // of the file's second group
// The group register's SETs alone, counted from 1: the three destroys, then the second
// creation.
constexpr int kSecondCreationSet = 3 + 2;

// The end of a failed or interrupted apply: what became of each old group it destroyed
// and which of its new groups stay.
std::string Restored(const std::string &name, int old_id, int id) {
  return "HART group \"" + name + "\" (old id: " + std::to_string(old_id) +
         ") is restored with id: " + std::to_string(id) + "\n";
}
std::string NotRestored(const std::string &name, int old_id) {
  return "HART group \"" + name + "\" (old id: " + std::to_string(old_id) + ") is not restored\n";
}
std::string Stays(const std::string &name, int id) {
  return "New HART group \"" + name + "\" with id: " + std::to_string(id) + " stays on the device\n";
}
std::string MayStay(const std::string &name) {
  return "New HART group \"" + name + "\" may stay on the device: its creation was not confirmed\n";
}
// An old group whose destroy, or whose creation again, lost its reply and that no read could
// settle afterwards.
std::string MayStillBe(const std::string &name, int old_id) {
  return "HART group \"" + name + "\" (old id: " + std::to_string(old_id) +
         ") may still be on the device: its destroy was not confirmed\n";
}
std::string MayBeRestored(const std::string &name, int old_id) {
  return "HART group \"" + name + "\" (old id: " + std::to_string(old_id) +
         ") may be restored: its creation was not confirmed\n";
}
const std::string kAllRestored =
    Restored("old one", 1, 1) + Restored("sixteen chars ok", 2, 2) + Restored("x", 3, 3);
const std::string kNoneRestored =
    NotRestored("old one", 1) + NotRestored("sixteen chars ok", 2) + NotRestored("x", 3);

std::string CreateRefused(const std::string &code, int k) {
  return "Failed to access register with code: " + code +
         "\nMake sure the sum of HART groups + partitions + each partition's "
         "max_num_hart_group, doesn't exceed 4 ZVA HART objects allowed\n"
         "Fatal error, failed to create HART group with id: " +
         std::to_string(k) + "\n";
}

// A creation of the apply whose reply was lost.
std::string CreateUnconfirmed(const std::string &code, int k) {
  return "Failed to access register with code: " + code +
         "\nMake sure the sum of HART groups + partitions + each partition's "
         "max_num_hart_group, doesn't exceed 4 ZVA HART objects allowed\n"
         "Fatal error, the creation of HART group with id: " +
         std::to_string(k) + " was not confirmed\n";
}

const std::vector<std::string> kCreateOldGroups(3, "create group");

struct FailureCase {
  std::string label;
  std::function<void(sim::FaultPlan &)> inject;
  std::string printed;
  std::vector<GroupSpec> groups_after;
  std::vector<std::string> accesses;
  std::vector<GroupSpec> old_groups = kOldGroups;
  std::string json = kTwoNewGroups;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.label; }

class GroupApplyFailureTest : public ApplyTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// The apply fails with -1, the device holds its old groups (again) with their names and
// masks exactly as they were, and no handle or semaphore stays held.
TEST_P(GroupApplyFailureTest, DeviceKeepsItsOldGroups) {
  const FailureCase &c = GetParam();
  StartDevice(kLimits);
  Seed(c.old_groups, {});
  c.inject(device().faults());
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, c.json, &printed), -1);
  EXPECT_EQ(printed, c.printed);
  ExpectDeviceGroups(c.groups_after);
  EXPECT_EQ(Accesses(), c.accesses);
  ExpectNothingHeld();
}

// Register accesses of the apply up to its destroys.
const std::vector<std::string> kReadOld = Concat({kPartitionScan, Gets("group", 1, 15)});

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupApplyFailureTest,
    ::testing::Values(
        FailureCase{"SecondCreationRefused",
                    [](sim::FaultPlan &f) {
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, kSecondCreationSet);
                    },
                    kWalkedTwo + kOldGroupsDestroyed + CreateRefused("10a", 2) + kRestoring +
                        Destroyed(1) + kAllRestored,
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2, 3}), {"create group", "create group"}, {"get group 1", "destroy group 1"}, kCreateOldGroups})},
        FailureCase{"SecondDestroyRefused",
                    [](sim::FaultPlan &f) {
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 2);
                    },
                    kWalkedTwo + kDestroying + Destroyed(1) +
                        "Unexpected error, when trying to destroy HART group. Error code: "
                        "10a\nTerminating..\n"
                        "Fatal error when removing old HART groups. Terminating\n" +
                        kRestoring + Restored("old one", 1, 1),
                    kOldGroups, Concat({kReadOld, Destroys({1, 2}), {"create group"}})},
        // The device carries the second destroy out, but its completion is never seen.
        FailureCase{"SecondDestroyCarriedOutButItsCompletionLost",
                    [](sim::FaultPlan &f) { CompletionLost(f, kSecondDestroy); },
                    kWalkedTwo + kDestroying + Destroyed(1) +
                        "Unexpected error, when trying to destroy HART group. Error code: "
                        "209\nTerminating..\n"
                        "Fatal error when removing old HART groups. Terminating\n" +
                        kRestoring + Restored("old one", 1, 1) + Restored("sixteen chars ok", 2, 2),
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2}), {"create group", "get group 2", "create group"}})},
        // The second destroy's request never reaches the device, and the road works again:
        // a read finds the group still in place, so the restore creates only the first.
        FailureCase{"SecondDestroyLostBeforeTheDeviceGotIt",
                    [](sim::FaultPlan &f) { RequestsLost(f, kSecondDestroy, 1); },
                    kWalkedTwo + kDestroying + Destroyed(1) +
                        "Unexpected error, when trying to destroy HART group. Error code: "
                        "200\nTerminating..\n"
                        "Fatal error when removing old HART groups. Terminating\n" +
                        kRestoring + Restored("old one", 1, 1),
                    kOldGroups,
                    Concat({kReadOld, Destroys({1}), {"create group", "get group 2"}})},
        // The device creates the second group, but its completion is never seen.
        FailureCase{"SecondCreationCarriedOutButItsCompletionLost",
                    [](sim::FaultPlan &f) { CompletionLost(f, kSecondCreation); },
                    kWalkedTwo + kOldGroupsDestroyed + CreateUnconfirmed("209", 2) + kRestoring +
                        Destroyed(1) + Destroyed(2) + kAllRestored,
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2, 3}), {"create group", "create group"}, {"get group 1", "destroy group 1", "get group 1", "get group 2", "destroy group 2"}, kCreateOldGroups})},
        FailureCase{"ConnectionFailsDuringTheSecondCreation",
                    [](sim::FaultPlan &f) { RequestsLost(f, kSecondCreation, 1); },
                    kWalkedTwo + kOldGroupsDestroyed + CreateUnconfirmed("200", 2) + kRestoring +
                        Destroyed(1) + kAllRestored,
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2, 3}), {"create group"}, {"get group 1", "destroy group 1"}, Gets("group", 1, 15), kCreateOldGroups})},
        // Old group 2 reads once as empty: the apply leaves it alone, and so does the
        // restore, which removes only what the apply created.
        FailureCase{"OldGroupThatReadAsEmptyStays",
                    [](sim::FaultPlan &f) {
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodGet, 7, 2);
                      // One destroy fewer before the second creation.
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, kSecondCreationSet - 1);
                    },
                    kWalkedTwo + kDestroying + Destroyed(1) + Destroyed(3) +
                        CreateRefused("10a", 2) + kRestoring + Destroyed(1) +
                        Restored("old one", 1, 1) + Restored("x", 3, 3),
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 3}), {"create group", "create group"}, {"get group 1", "destroy group 1", "create group", "create group"}})},
        // The file's "a" takes the old group's name on other HARTs. Its creation's request
        // and the restore's first read never reach the device, so the read after the restore
        // settles the creation: the "a" it finds is the old one back, not the file's.
        FailureCase{"NewGroupOfAnOldNameIsNotTakenForTheOldOneBack",
                    [](sim::FaultPlan &f) { RequestsLost(f, kReads + 2, 2); },
                    kApplying + Walked(1, "a", "2-3") + kDestroying + Destroyed(1) +
                        CreateUnconfirmed("200", 1) + kRestoring + Restored("a", 1, 1),
                    {{1, "a", {0, 1}}},
                    Concat({kReadOld, Destroys({1}), Gets("group", 2, 15), {"create group"}, Gets("group", 1, 15)}),
                    {{1, "a", {0, 1}}},
                    R"({"hart_groups": [{"name": "a", "range": "2-3"}]})"},
        FailureCase{"ConnectionLostWhileTheOldGroupsAreRead",
                    [](sim::FaultPlan &f) { RequestsLost(f, kPartitionReads + 2, sim::kForever); },
                    kWalkedTwo + "Unexpected error when querying group id: 2. Error code: "
                                 "200\nTerminating..\n",
                    kOldGroups, Concat({kPartitionScan, Gets("group", 1, 1)})}),
    [](const auto &info) { return info.param.label; });

// The new groups take an old group's name and HARTs: the restore removes them before the
// old groups are created again, or the device would refuse those as clashes.
TEST_F(ApplyTest, RestoreFreesTheNamesAndHartsThatTheNewGroupsTook) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, kSecondCreationSet);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode,
                  R"({"hart_groups": [{"name": "old one", "range": "0-3"},
                                      {"name": "b", "range": "4"}]})",
                  &printed),
            -1);
  EXPECT_EQ(printed, kApplying + Walked(1, "old one", "0-3") + Walked(2, "b", "4") +
                         kOldGroupsDestroyed + CreateRefused("10a", 2) + kRestoring +
                         Destroyed(1) + kAllRestored);
  ExpectDeviceGroups(kOldGroups);
  ExpectNothingHeld();
}

const std::string kRestoreRefused =
    "Failed to access register with code: 200\nMake sure the sum of HART groups + "
    "partitions + each partition's max_num_hart_group, doesn't exceed 4 ZVA HART objects "
    "allowed\n";

// The connection goes for good while the new groups are created: nothing can be put back.
// No reply comes any more, so the old groups' creations again are not confirmed either: the
// report names the new group that stays and says "may" for what the device did not tell.
TEST_F(ApplyTest, ConnectionLostForGood) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  RequestsLost(device().faults(), kSecondCreation, sim::kForever);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateUnconfirmed("200", 2) + kRestoring +
                         kRestoreRefused + kRestoreRefused + kRestoreRefused +
                         MayBeRestored("old one", 1) + MayBeRestored("sixteen chars ok", 2) +
                         MayBeRestored("x", 3) + Stays("a", 1) + MayStay("b"));
  ExpectDeviceGroups({{1, "a", {10}}});
  ExpectNothingHeld();
}

// The second destroy is carried out but its completion is never seen, and from then on no
// request reaches the device: the report says "may" for both old groups the apply touched,
// as the device could not tell; the untouched one stays.
TEST_F(ApplyTest, DestroyWhoseReplyWasLostOnARoadThatStaysDown) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  CompletionLost(device().faults(), kSecondDestroy);
  RequestsLost(device().faults(), kSecondDestroy + 1, sim::kForever);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kDestroying + Destroyed(1) +
                         "Unexpected error, when trying to destroy HART group. Error code: "
                         "209\nTerminating..\n"
                         "Fatal error when removing old HART groups. Terminating\n" +
                         kRestoring + kRestoreRefused + MayBeRestored("old one", 1) +
                         MayStillBe("sixteen chars ok", 2));
  ExpectDeviceGroups({{3, "x", {63}}});
  ExpectNothingHeld();
}

// The restore creates the first old group again but the completion is never seen; the road
// works, so a read settles that the group is back before the report.
TEST_F(ApplyTest, RestoreWhoseCreationLostItsReplyIsSettledByARead) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, kSecondCreationSet);
  // Reads, destroys, two creations, then the restore's read and destroy of "a".
  const int first_creation_again = kSecondCreation + 2 + 1;
  CompletionLost(device().faults(), first_creation_again);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateRefused("10a", 2) + kRestoring +
                         Destroyed(1) +
                         "Failed to access register with code: 209\nMake sure the sum of HART "
                         "groups + partitions + each partition's max_num_hart_group, doesn't "
                         "exceed 4 ZVA HART objects allowed\n" +
                         kAllRestored);
  ExpectDeviceGroups(kOldGroups);
  ExpectNothingHeld();
}

// The same on a device full up to id 14 when the last old group is created again: the read
// after the restore finds it at id 15, the last id there is.
TEST_F(ApplyTest, RestoreSettledByAReadFindsTheGroupAtTheLastId) {
  StartDevice({64, 15, 8, 2, 4});
  std::vector<GroupSpec> old;
  for (uint16_t id = 1; id <= 15; ++id) old.push_back({id, "g" + std::to_string(id), {id - 1}});
  Seed(old, {});
  // The 15 destroys, then the file's group refused.
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 15 + 1);
  // Reads, destroys and the refused creation, then the 15 creations again: the last of them
  // is carried out, but its completion is never seen.
  CompletionLost(device().faults(), kPartitionReads + 15 + 15 + 1 + 15);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, R"({"hart_groups": [{"name": "a", "range": "40"}]})", &printed), -1);
  std::string restored;
  for (int id = 1; id <= 15; ++id) restored += Restored("g" + std::to_string(id), id, id);
  EXPECT_THAT(printed, ::testing::EndsWith("doesn't exceed 15 ZVA HART objects allowed\n" + restored)) << printed;
  ExpectDeviceGroups(old);
  ExpectNothingHeld();
}

// The first creation is carried out but its completion is never seen, and the restore's
// destroy of the group it then finds never reaches the device: the read after the restore
// finds the new group still there, and the report must name it.
TEST_F(ApplyTest, NewGroupThatTheLastReadFindsStaysInTheReport) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  CompletionLost(device().faults(), kFirstCreation);
  // The restore reads id 1, finds "a" there and destroys it.
  RequestsLost(device().faults(), kFirstCreation + 2, 1);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  ExpectDeviceGroups({{1, "a", {10}}, {2, "old one", {0, 1, 2, 3}}, {3, "sixteen chars ok", {4, 5}}, {4, "x", {63}}});
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateUnconfirmed("209", 1) + kRestoring +
                         "Unexpected error, when trying to destroy HART group. Error code: "
                         "200\nTerminating..\n" +
                         Restored("old one", 1, 2) + Restored("sixteen chars ok", 2, 3) +
                         Restored("x", 3, 4) + Stays("a", 1));
  ExpectNothingHeld();
}

// A driver node that hands every call on to the simulated node.
class ForwardingNode : public plat_test::DeviceHook {
 public:
  explicit ForwardingNode(std::shared_ptr<plat_test::DeviceHook> node) : node_(std::move(node)) {}
  int Open(int flags) override { return node_->Open(flags); }
  void Close() override { node_->Close(); }
  ssize_t Read(void *buf, size_t count) override { return node_->Read(buf, count); }
  ssize_t Write(const void *buf, size_t count) override { return node_->Write(buf, count); }
  ssize_t Pread(void *buf, size_t count, off_t offset) override {
    return node_->Pread(buf, count, offset);
  }
  ssize_t Pwrite(const void *buf, size_t count, off_t offset) override {
    return node_->Pwrite(buf, count, offset);
  }
  int Ioctl(unsigned long request, void *arg) override { return node_->Ioctl(request, arg); }
  void *Mmap(size_t length, int prot, int flags, off_t offset) override {
    return node_->Mmap(length, prot, flags, offset);
  }
  int Munmap(void *addr, size_t length) override { return node_->Munmap(addr, length); }
  mode_t Mode() const override { return node_->Mode(); }

 private:
  std::shared_ptr<plat_test::DeviceHook> node_;
};

// A driver node that opens `opens` times and refuses every later open.
class NodeOpenedOnlyOnce : public ForwardingNode {
 public:
  NodeOpenedOnlyOnce(std::shared_ptr<plat_test::DeviceHook> node, int opens)
      : ForwardingNode(std::move(node)), opens_left_(opens) {}
  int Open(int flags) override {
    if (opens_left_ == 0) {
      errno = EACCES;
      return -1;
    }
    --opens_left_;
    return ForwardingNode::Open(flags);
  }

 private:
  int opens_left_;
};

// A driver node that runs `after` after each of its requests.
class WatchedNode : public ForwardingNode {
 public:
  WatchedNode(std::shared_ptr<plat_test::DeviceHook> node, std::function<void()> after)
      : ForwardingNode(std::move(node)), after_(std::move(after)) {}
  int Ioctl(unsigned long request, void *arg) override {
    int rc = ForwardingNode::Ioctl(request, arg);
    after_();
    return rc;
  }

 private:
  std::function<void()> after_;
};

// The new groups are in place but cannot be listed, because the device cannot be opened a
// second time: the apply fails, so the old groups come back.
TEST_F(ApplyTest, ListingThatCannotOpenTheDevice) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  auto node = adapter_->AddDriverNode(icmd_test::kConfNode);
  plat_test::AddHook(icmd_test::kConfNode, std::make_shared<NodeOpenedOnlyOnce>(node, 1));
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed +
                         "Inaccessible/no privileges/invalid device: " + icmd_test::kConfNode +
                         "\nFatal error when querying new HART groups. Terminating\n" +
                         kRestoring + Destroyed(1) + Destroyed(2) + kAllRestored);
  ExpectDeviceGroups(kOldGroups);
  ExpectNothingHeld();
}

TEST_F(ApplyTest, DeviceThatCannotBeOpened) {
  StartDevice(kLimits);
  std::string printed;
  EXPECT_EQ(Apply("/dev/zun/absent_pciconf0", R"({"hart_groups": []})", &printed), -1);
  EXPECT_EQ(printed,
            "Unexpected error: Inaccessible/no privileges/invalid device: /dev/zun/absent_pciconf0\n");
  EXPECT_TRUE(Accesses().empty());
  ExpectNothingHeld();
}

// Another administrator changes the groups while the apply runs; the apply then fails. Its
// restore removes only what the apply created and leaves the other's group.
struct MeanwhileCase {
  std::string label;
  size_t after_accesses;  // the change comes once this many register accesses were made
  std::function<void(sim::ZvaModel &)> change;
  std::string restore_printed;
  std::vector<GroupSpec> groups_after;
};

void PrintTo(const MeanwhileCase &c, std::ostream *os) { *os << c.label; }

class RestoreMeanwhileTest : public ApplyTest,
                             public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(RestoreMeanwhileTest, LeavesTheOtherRunsGroup) {
  const MeanwhileCase &c = GetParam();
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, kSecondCreationSet);
  auto node = adapter_->AddDriverNode(icmd_test::kConfNode);
  bool changed = false;
  plat_test::AddHook(icmd_test::kConfNode, std::make_shared<WatchedNode>(node, [&] {
                       if (changed || device().journal().Registers().size() != c.after_accesses)
                         return;
                       changed = true;
                       c.change(zva());
                     }));
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_TRUE(changed);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateRefused("10a", 2) + kRestoring +
                         c.restore_printed);
  ExpectDeviceGroups(c.groups_after);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreMeanwhileTest,
    ::testing::Values(
        // Before the first creation: the other group takes id 1, the apply's "a" id 2.
        MeanwhileCase{"OtherGroupCreated", kLastDestroy, [](sim::ZvaModel &zva) {
                        ASSERT_EQ(zva.SeedGroup({1, sim::GroupNameAsToolWrites("other"), MaskOf({20})}), 0);
                      },
                      Destroyed(2) + Restored("old one", 1, 2) + Restored("sixteen chars ok", 2, 3) + Restored("x", 3, 4),
                      {{1, "other", {20}}, {2, "old one", {0, 1, 2, 3}}, {3, "sixteen chars ok", {4, 5}}, {4, "x", {63}}}},
        // After the first creation: the other run replaces the apply's "a" at id 1.
        MeanwhileCase{"ApplysGroupReplaced", kFirstCreation, [](sim::ZvaModel &zva) {
                        sim::GroupRequest destroy;
                        destroy.id = 1;
                        destroy.operation = static_cast<uint8_t>(sim::ZvaOperation::kDestroy);
                        ASSERT_EQ(zva.SetGroup(destroy, nullptr), 0);
                        ASSERT_EQ(zva.SeedGroup({1, sim::GroupNameAsToolWrites("other"), MaskOf({20})}), 0);
                      },
                      Restored("old one", 1, 2) + Restored("sixteen chars ok", 2, 3) + Restored("x", 3, 4),
                      {{1, "other", {20}}, {2, "old one", {0, 1, 2, 3}}, {3, "sixteen chars ok", {4, 5}}, {4, "x", {63}}}}),
    [](const auto &info) { return info.param.label; });

// The apply's handle lost its road while the device was changing and the device cannot be
// opened again: every old group the apply destroyed is named.
TEST_F(ApplyTest, RestoreThatCannotOpenTheDeviceNamesTheLostGroups) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  RequestsLost(device().faults(), kSecondCreation, 1);
  auto node = adapter_->AddDriverNode(icmd_test::kConfNode);
  plat_test::AddHook(icmd_test::kConfNode, std::make_shared<NodeOpenedOnlyOnce>(node, 1));
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateUnconfirmed("200", 2) + kRestoring +
                         "Inaccessible/no privileges/invalid device: " + icmd_test::kConfNode +
                         "\n" + kNoneRestored + Stays("a", 1) + MayStay("b"));
  ExpectDeviceGroups({{1, "a", {10}}});
  ExpectNothingHeld();
}

// The second creation carries what the first creation's reply left in the structure (the
// id the device gave it) with the second group's name and HARTs.
TEST_F(ApplyTest, EachCreationReusesThePreviousReply) {
  StartDevice(kLimits);
  std::string printed;
  ASSERT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), 0);
  std::vector<sim::GroupRequest> creations;
  for (const sim::JournalEntry &e : device().journal().Registers(sim::kRegHartGroup)) {
    if (e.method == sim::kMethodSet) creations.push_back(sim::UnpackGroupRequest(e.image.data()));
  }
  ASSERT_EQ(creations.size(), 2u);
  EXPECT_EQ(creations[0].id, 0);
  EXPECT_EQ(creations[1].id, 1);
  EXPECT_EQ(creations[1].operation, 0);
  EXPECT_EQ(creations[1].name, sim::GroupNameAsToolWrites("b"));
  EXPECT_EQ(creations[1].mask, MaskOf({11}));
}

// ---- stop signals while the device changes ----

// The stop signals that reached a test's own handlers, in order. The apply notes a signal
// while it changes the device and raises it again once it is done, as the run then ends by
// it: the test's handler stands for that end.
struct SignalsTaken {
  int count = 0;
  int numbers[8] = {};
};
SignalsTaken signals_taken;
void take_signal(int signal_number) {
  if (signals_taken.count < 8) signals_taken.numbers[signals_taken.count++] = signal_number;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Handlers that record SIGINT, SIGTERM and SIGHUP for as long as the object lives.
class RecordedStopSignals {
 public:
  RecordedStopSignals() {
    signals_taken = {};
    struct sigaction taking {};
    taking.sa_handler = take_signal;
    sigemptyset(&taking.sa_mask);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(sigaction(kStopSignals[k], &taking, &before_[k]), 0);
  }
  ~RecordedStopSignals() {
    for (int k = 0; k < 3; ++k) sigaction(kStopSignals[k], &before_[k], nullptr);
  }
  std::vector<int> Taken() const {
    return std::vector<int>(signals_taken.numbers, signals_taken.numbers + signals_taken.count);
  }

 private:
  struct sigaction before_[3];
};

// A signal raised while the register access of that number (counted from 1 in the journal)
// is carried out, that is while the apply holds the device's semaphore.
struct RaisedSignal {
  size_t access;
  int signal_number;
};

class SignalledApplyTest : public ApplyTest {
 protected:
  // Applies json with the signals raised at their accesses; every signal must be raised,
  // and none may reach a handler inside a register command.
  int ApplySignalled(const std::string &json, const std::vector<RaisedSignal> &raises,
                     std::string *printed) {
    size_t next = 0;
    auto node = adapter_->AddDriverNode(icmd_test::kConfNode);
    plat_test::AddHook(icmd_test::kConfNode, std::make_shared<WatchedNode>(node, [&] {
                         if (next == raises.size() ||
                             device().journal().Registers().size() != raises[next].access)
                           return;
                         const int taken_before = signals_taken.count;
                         raise(raises[next++].signal_number);
                         EXPECT_EQ(signals_taken.count, taken_before) << "taken inside a command";
                       }));
    const int result = Apply(icmd_test::kConfNode, json, printed);
    EXPECT_EQ(next, raises.size()) << "a signal was never raised";
    sigset_t blocked;
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    for (int s : kStopSignals) EXPECT_FALSE(sigismember(&blocked, s)) << "still blocked: " << s;
    return result;
  }
};

const std::string kInterrupted =
    "Interrupted: the apply stops and puts the previous HART groups back\n";
const std::string kCutShort = "Interrupted again: the restore was cut short\n";

// A stop signal while the apply changes the device is handled as a failure is: no further
// change, the old groups back, what the device holds said; the run then ends by the signal.
struct InterruptCase {
  std::string label;
  size_t raised_at;
  std::string printed;
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.label; }

class InterruptedApplyTest : public SignalledApplyTest,
                             public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedApplyTest, PutsTheOldGroupsBackAndEndsByTheSignal) {
  const InterruptCase &c = GetParam();
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  RecordedStopSignals recorded;
  std::string printed;
  EXPECT_EQ(ApplySignalled(kTwoNewGroups, {{c.raised_at, SIGTERM}}, &printed), -1);
  EXPECT_EQ(recorded.Taken(), std::vector<int>{SIGTERM});
  EXPECT_EQ(printed, c.printed);
  ExpectDeviceGroups(kOldGroups);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedApplyTest,
    ::testing::Values(InterruptCase{"DuringTheFirstDestroy", kFirstDestroy,
                                    kWalkedTwo + kDestroying + Destroyed(1) + kInterrupted +
                                        kRestoring + Restored("old one", 1, 1)},
                      InterruptCase{"DuringTheFirstCreation", kFirstCreation,
                                    kWalkedTwo + kOldGroupsDestroyed + kInterrupted + kRestoring +
                                        Destroyed(1) + kAllRestored}),
    [](const auto &info) { return info.param.label; });

// Five new groups over the three old ones, on a device with room for eight.
constexpr sim::ZvaLimits kRoomyLimits{64, 8, 8, 2, 4};
const char kFiveNewGroups[] =
    R"({"hart_groups": [{"name": "n1", "range": "10"}, {"name": "n2", "range": "11"},
                        {"name": "n3", "range": "12"}, {"name": "n4", "range": "13"},
                        {"name": "n5", "range": "14"}]})";
const std::vector<GroupSpec> kFiveNew = {
    {1, "n1", {10}}, {2, "n2", {11}}, {3, "n3", {12}}, {4, "n4", {13}}, {5, "n5", {14}}};

// The groups as names and HARTs: the ids a restore gives may differ from the old ones.
std::map<std::string, std::vector<int>> NamesAndHarts(const std::vector<GroupSpec> &groups) {
  std::map<std::string, std::vector<int>> out;
  for (const GroupSpec &g : groups) out[g.name] = g.harts;
  return out;
}

// Every group the report names is where it says (a restored one with its old HARTs), every
// group it calls not restored is gone, and a listing lists the device's groups; `may` lines
// claim nothing.
void ExpectReportMatchesDevice(const std::string &printed, const std::vector<GroupSpec> &device,
                               const std::vector<GroupSpec> &old) {
  std::map<int, GroupSpec> by_id;
  for (const GroupSpec &g : device) by_id[g.id] = g;
  const auto old_harts = NamesAndHarts(old);
  const auto held = NamesAndHarts(device);
  const std::regex restored("HART group \"([^\"]*)\" \\(old id: [0-9]+\\) is restored with id: ([0-9]+)\n");
  for (std::sregex_iterator it(printed.begin(), printed.end(), restored), end; it != end; ++it) {
    const int id = std::stoi((*it)[2]);
    ASSERT_EQ(by_id.count(id), 1u) << (*it)[0];
    EXPECT_EQ(by_id[id].name, (*it)[1]);
    EXPECT_EQ(by_id[id].harts, old_harts.at((*it)[1]));
  }
  const std::regex not_restored("HART group \"([^\"]*)\" \\(old id: [0-9]+\\) is not restored\n");
  for (std::sregex_iterator it(printed.begin(), printed.end(), not_restored), end; it != end; ++it)
    EXPECT_EQ(held.count((*it)[1]), 0u) << (*it)[0];
  const std::regex stays("New HART group \"([^\"]*)\" with id: ([0-9]+) stays on the device\n");
  for (std::sregex_iterator it(printed.begin(), printed.end(), stays), end; it != end; ++it) {
    const int id = std::stoi((*it)[2]);
    ASSERT_EQ(by_id.count(id), 1u) << (*it)[0];
    EXPECT_EQ(by_id[id].name, (*it)[1]);
  }
  const std::regex listed("[0-9]+\\) \033\\[36mHART group name: ([^,]*), with id: ([0-9]+)\\.\n");
  std::map<int, std::string> listing;
  for (std::sregex_iterator it(printed.begin(), printed.end(), listed), end; it != end; ++it)
    listing[std::stoi((*it)[2])] = (*it)[1];
  if (printed.find(" HART groups configured.\n") != std::string::npos) {
    std::map<int, std::string> names;
    for (const GroupSpec &g : device) names[g.id] = g.name;
    EXPECT_EQ(listing, names);
  }
}

// A point of the change window and whether the apply had made all its changes by then.
struct SignalPoint {
  std::string label;
  size_t raised_at;
  bool applied;  // the signal came during the last creation or the listing
};

void PrintTo(const SignalPoint &p, std::ostream *os) { *os << p.label; }

class SignalSweepTest : public SignalledApplyTest,
                        public ::testing::WithParamInterface<std::tuple<SignalPoint, int>> {};

// Wherever the signal falls, the device holds exactly the old groups or exactly the new
// ones, the report says so, no new group is created after the signal, and the run ends by
// that signal.
TEST_P(SignalSweepTest, DeviceHoldsTheOldOrTheNewGroups) {
  const SignalPoint &point = std::get<0>(GetParam());
  const int signal_number = std::get<1>(GetParam());
  StartDevice(kRoomyLimits);
  Seed(kOldGroups, {});
  RecordedStopSignals recorded;
  std::string printed;
  const int result = ApplySignalled(kFiveNewGroups, {{point.raised_at, signal_number}}, &printed);
  EXPECT_EQ(result, point.applied ? 0 : -1);
  EXPECT_EQ(recorded.Taken(), std::vector<int>{signal_number});
  const std::vector<GroupSpec> held = DeviceGroups();
  EXPECT_EQ(NamesAndHarts(held), NamesAndHarts(point.applied ? kFiveNew : kOldGroups)) << printed;
  ExpectReportMatchesDevice(printed, held, kOldGroups);
  EXPECT_EQ(printed.find(kInterrupted) != std::string::npos, !point.applied) << printed;
  EXPECT_EQ(printed.find("not confirmed"), std::string::npos) << printed;
  const auto journal = device().journal().Registers(sim::kRegHartGroup);
  for (size_t k = point.raised_at; k < journal.size(); ++k) {
    const sim::JournalEntry &e = journal[k];
    if (e.method != sim::kMethodSet) continue;
    const sim::GroupRequest request = sim::UnpackGroupRequest(e.image.data());
    if (request.operation != static_cast<uint8_t>(sim::ZvaOperation::kCreate)) continue;
    EXPECT_EQ(NamesAndHarts(kOldGroups).count(sim::TextOfToolGroupName(request.name)), 1u)
        << "a new group created after the signal: " << sim::TextOfToolGroupName(request.name);
  }
  ExpectNothingHeld();
}

std::vector<SignalPoint> ChangeWindowPoints() {
  std::vector<SignalPoint> points;
  for (size_t d = 1; d <= 3; ++d)
    points.push_back({"Destroy" + std::to_string(d), kReads + d, false});
  for (size_t c = 1; c <= 5; ++c)
    points.push_back({"Create" + std::to_string(c), kLastDestroy + c, c == 5});
  // The listing's first read, after the five creations.
  points.push_back({"Listing", kLastDestroy + 5 + 1, true});
  return points;
}

INSTANTIATE_TEST_SUITE_P(Points, SignalSweepTest,
                         ::testing::Combine(::testing::ValuesIn(ChangeWindowPoints()),
                                            ::testing::ValuesIn(kStopSignals)),
                         [](const auto &info) {
                           return std::get<0>(info.param).label + "_" +
                                  sigabbrev_np(std::get<1>(info.param));
                         });

// A second signal while the old groups are put back cuts the restore short after the command
// in flight; the report then names what is left as it is, and the run ends by the first
// signal with the semaphore given back.
TEST_F(SignalledApplyTest, SecondSignalCutsTheRestoreShort) {
  StartDevice(kRoomyLimits);
  Seed(kOldGroups, {});
  RecordedStopSignals recorded;
  std::string printed;
  // The first signal during the second creation, the second during the restore's first
  // read (of the first new group, before its destroy).
  EXPECT_EQ(ApplySignalled(kFiveNewGroups,
                           {{kSecondCreation, SIGINT}, {kSecondCreation + 1, SIGTERM}}, &printed),
            -1);
  EXPECT_EQ(recorded.Taken(), std::vector<int>{SIGINT});
  EXPECT_EQ(printed, kApplying + Walked(1, "n1", "10") + Walked(2, "n2", "11") +
                         Walked(3, "n3", "12") + Walked(4, "n4", "13") + Walked(5, "n5", "14") +
                         kOldGroupsDestroyed + kInterrupted + kRestoring + kCutShort +
                         kNoneRestored + Stays("n1", 1) + Stays("n2", 2));
  ExpectDeviceGroups({{1, "n1", {10}}, {2, "n2", {11}}});
  EXPECT_EQ(device().journal().Registers().size(), kSecondCreation + 1u);
  ExpectNothingHeld();
}

// A second signal while the read after the restore settles what a lost reply left open
// ends that read after the access in flight: no id is read after it, and what the read had
// not yet shown stays open in the report.
TEST_F(SignalledApplyTest, SecondSignalCutsTheReadAfterTheRestoreShort) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  // The restore reads and destroys "a" and creates the old groups again; the creation of "x"
  // is carried out without its completion being seen, so a read of every id settles it,
  // which the second signal cuts short after its first read (id 1, "old one").
  const size_t creation_of_x = kFirstCreation + 2 + 3;
  const size_t first_settle_read = creation_of_x + 1;
  CompletionLost(device().faults(), static_cast<int>(creation_of_x));
  RecordedStopSignals recorded;
  std::string printed;
  EXPECT_EQ(ApplySignalled(kTwoNewGroups, {{kFirstCreation, SIGINT}, {first_settle_read, SIGTERM}}, &printed), -1);
  EXPECT_EQ(recorded.Taken(), std::vector<int>{SIGINT});
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + kInterrupted + kRestoring + Destroyed(1) +
                         "Failed to access register with code: 209\nMake sure the sum of HART "
                         "groups + partitions + each partition's max_num_hart_group, doesn't "
                         "exceed 4 ZVA HART objects allowed\n" +
                         kCutShort + Restored("old one", 1, 1) + Restored("sixteen chars ok", 2, 2) +
                         MayBeRestored("x", 3));
  ExpectDeviceGroups(kOldGroups);
  EXPECT_EQ(device().journal().Registers().size(), first_settle_read);
  ExpectNothingHeld();
}

}  // namespace group_apply_test
