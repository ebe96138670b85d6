// "hart_group apply" against the simulated adapter: the file is checked whole before the
// device changes, then the old groups go, the file's groups come in file order and the
// result is listed; the handle is closed on every path.
#include <errno.h>
#include <signal.h>
#include <stdio.h>

#include <functional>

#include <string>
#include <vector>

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

class ApplyTest : public ZvaDeviceTest {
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

const std::vector<std::string> kCreateOldGroups(3, "create group");

// The mailbox of the ICMD interface: one request written there per register access.
constexpr uint64_t kMailbox = 0x100000;
// The ICMD control word: read twice when the device is opened and four times per register
// access, the fourth being the wait that sees the command complete; that wait gives up
// after 5120 failed reads, reporting a timeout (209).
constexpr uint64_t kControlWord = 0;
constexpr int kControlReadsAtOpen = 2;
constexpr int kControlReadsPerAccess = 4;
constexpr int kPollLimit = 5120;

struct FailureCase {
  std::string label;
  std::function<void(sim::FaultPlan &)> inject;
  std::string printed;
  std::vector<GroupSpec> groups_after;
  std::vector<std::string> accesses;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.label; }

class GroupApplyFailureTest : public ApplyTest,
                              public ::testing::WithParamInterface<FailureCase> {};

// The apply fails with -1, the device holds its old groups (again) with their names and
// masks exactly as they were, and no handle or semaphore stays held.
TEST_P(GroupApplyFailureTest, DeviceKeepsItsOldGroups) {
  const FailureCase &c = GetParam();
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  c.inject(device().faults());
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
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
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 3 + 2);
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
                    [](sim::FaultPlan &f) {
                      f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead,
                                         {true, EIO, 0},
                                         kControlReadsAtOpen + kControlReadsPerAccess * (2 + 15 + 2),
                                         kPollLimit, kControlWord);
                    },
                    kWalkedTwo + kDestroying + Destroyed(1) +
                        "Unexpected error, when trying to destroy HART group. Error code: "
                        "209\nTerminating..\n"
                        "Fatal error when removing old HART groups. Terminating\n" +
                        kRestoring + Restored("old one", 1, 1) + Restored("sixteen chars ok", 2, 2),
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2}), {"create group", "get group 2", "create group"}})},
        // The device creates the second group, but its completion is never seen.
        FailureCase{"SecondCreationCarriedOutButItsCompletionLost",
                    [](sim::FaultPlan &f) {
                      f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead,
                                         {true, EIO, 0},
                                         kControlReadsAtOpen +
                                             kControlReadsPerAccess * (2 + 15 + 3 + 2),
                                         kPollLimit, kControlWord);
                    },
                    kWalkedTwo + kOldGroupsDestroyed + CreateRefused("209", 2) + kRestoring +
                        Destroyed(1) + Destroyed(2) + kAllRestored,
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2, 3}), {"create group", "create group"}, {"get group 1", "destroy group 1", "get group 1", "get group 2", "destroy group 2"}, kCreateOldGroups})},
        FailureCase{"ConnectionFailsDuringTheSecondCreation",
                    [](sim::FaultPlan &f) {
                      f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite,
                                         {true, EIO, 0}, 2 + 15 + 3 + 2, 1, kMailbox);
                    },
                    kWalkedTwo + kOldGroupsDestroyed + CreateRefused("200", 2) + kRestoring +
                        Destroyed(1) + kAllRestored,
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 2, 3}), {"create group"}, {"get group 1", "destroy group 1"}, Gets("group", 1, 15), kCreateOldGroups})},
        // Old group 2 reads once as empty: the apply leaves it alone, and so does the
        // restore, which removes only what the apply created.
        FailureCase{"OldGroupThatReadAsEmptyStays",
                    [](sim::FaultPlan &f) {
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodGet, 7, 2);
                      f.RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 2 + 2);
                    },
                    kWalkedTwo + kDestroying + Destroyed(1) + Destroyed(3) +
                        CreateRefused("10a", 2) + kRestoring + Destroyed(1) +
                        Restored("old one", 1, 1) + Restored("x", 3, 3),
                    kOldGroups,
                    Concat({kReadOld, Destroys({1, 3}), {"create group", "create group"}, {"get group 1", "destroy group 1", "create group", "create group"}})},
        FailureCase{"ConnectionLostWhileTheOldGroupsAreRead",
                    [](sim::FaultPlan &f) {
                      f.TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite,
                                         {true, EIO, 0}, 2 + 2, sim::kForever, kMailbox);
                    },
                    kWalkedTwo + "Unexpected error when querying group id: 2. Error code: "
                                 "200\nTerminating..\n",
                    kOldGroups, Concat({kPartitionScan, Gets("group", 1, 1)})}),
    [](const auto &info) { return info.param.label; });

// The new groups take an old group's name and HARTs: the restore removes them before the
// old groups are created again, or the device would refuse those as clashes.
TEST_F(ApplyTest, RestoreFreesTheNamesAndHartsThatTheNewGroupsTook) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 3 + 2);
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

// The connection goes for good while the new groups are created: nothing can be put back,
// every old group that is lost and the new group that stays are named, and the creation
// whose reply never came may have made its group.
TEST_F(ApplyTest, ConnectionLostForGood) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite,
                                     {true, EIO, 0}, 2 + 15 + 3 + 2, sim::kForever, kMailbox);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateRefused("200", 2) + kRestoring +
                         kRestoreRefused + kRestoreRefused + kRestoreRefused + kNoneRestored +
                         Stays("a", 1) + MayStay("b"));
  ExpectDeviceGroups({{1, "a", {10}}});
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
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 3 + 2);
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
        MeanwhileCase{"OtherGroupCreated", 2 + 15 + 3, [](sim::ZvaModel &zva) {
                        ASSERT_EQ(zva.SeedGroup({1, WireName("other"), MaskOf({20})}), 0);
                      },
                      Destroyed(2) + Restored("old one", 1, 2) + Restored("sixteen chars ok", 2, 3) + Restored("x", 3, 4),
                      {{1, "other", {20}}, {2, "old one", {0, 1, 2, 3}}, {3, "sixteen chars ok", {4, 5}}, {4, "x", {63}}}},
        // After the first creation: the other run replaces the apply's "a" at id 1.
        MeanwhileCase{"ApplysGroupReplaced", 2 + 15 + 3 + 1, [](sim::ZvaModel &zva) {
                        sim::GroupRequest destroy;
                        destroy.id = 1;
                        destroy.operation = static_cast<uint8_t>(sim::ZvaOperation::kDestroy);
                        ASSERT_EQ(zva.SetGroup(destroy, nullptr), 0);
                        ASSERT_EQ(zva.SeedGroup({1, WireName("other"), MaskOf({20})}), 0);
                      },
                      Restored("old one", 1, 2) + Restored("sixteen chars ok", 2, 3) + Restored("x", 3, 4),
                      {{1, "other", {20}}, {2, "old one", {0, 1, 2, 3}}, {3, "sixteen chars ok", {4, 5}}, {4, "x", {63}}}}),
    [](const auto &info) { return info.param.label; });

// The apply's handle lost its road while the device was changing and the device cannot be
// opened again: every old group the apply destroyed is named.
TEST_F(ApplyTest, RestoreThatCannotOpenTheDeviceNamesTheLostGroups) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kWrite,
                                     {true, EIO, 0}, 2 + 15 + 3 + 2, 1, kMailbox);
  auto node = adapter_->AddDriverNode(icmd_test::kConfNode);
  plat_test::AddHook(icmd_test::kConfNode, std::make_shared<NodeOpenedOnlyOnce>(node, 1));
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  EXPECT_EQ(printed, kWalkedTwo + kOldGroupsDestroyed + CreateRefused("200", 2) + kRestoring +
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
  EXPECT_EQ(creations[1].name, WireName("b"));
  EXPECT_EQ(creations[1].mask, MaskOf({11}));
}

int stop_signals_seen = 0;
void count_stop_signal(int) { ++stop_signals_seen; }

// A SIGTERM raised while a register command of the apply runs: the command finishes and
// gives the semaphore back, the apply makes no further change, says what the device holds
// and ends by the signal (here a handler that counts it, so the test goes on).
struct InterruptCase {
  std::string label;
  size_t raised_at;  // register accesses made when the signal is raised (inside the last)
  std::string printed;
  std::vector<GroupSpec> groups_after;
};

void PrintTo(const InterruptCase &c, std::ostream *os) { *os << c.label; }

class InterruptedApplyTest : public ApplyTest,
                             public ::testing::WithParamInterface<InterruptCase> {};

TEST_P(InterruptedApplyTest, StopsBeforeTheNextChangeAndSaysWhatTheDeviceHolds) {
  const InterruptCase &c = GetParam();
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  struct sigaction counting {
  }, before{};
  counting.sa_handler = count_stop_signal;
  sigemptyset(&counting.sa_mask);
  ASSERT_EQ(sigaction(SIGTERM, &counting, &before), 0);
  stop_signals_seen = 0;
  bool raised = false;
  auto node = adapter_->AddDriverNode(icmd_test::kConfNode);
  plat_test::AddHook(icmd_test::kConfNode, std::make_shared<WatchedNode>(node, [&] {
                       if (raised || device().journal().Registers().size() != c.raised_at) return;
                       raised = true;
                       raise(SIGTERM);
                       EXPECT_EQ(stop_signals_seen, 0) << "taken inside a command";
                     }));
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode, kTwoNewGroups, &printed), -1);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  sigaction(SIGTERM, &before, nullptr);
  EXPECT_TRUE(raised);
  EXPECT_EQ(stop_signals_seen, 1);
  EXPECT_FALSE(sigismember(&blocked, SIGTERM));
  EXPECT_EQ(device().journal().Registers().size(), c.raised_at) << "a change after the signal";
  EXPECT_EQ(printed, c.printed);
  ExpectDeviceGroups(c.groups_after);
  ExpectNothingHeld();
}

const std::string kInterrupted = "Interrupted: the previous HART groups are not restored\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, InterruptedApplyTest,
    ::testing::Values(
        InterruptCase{"DuringTheFirstDestroy", 2 + 15 + 1, kWalkedTwo + kDestroying + Destroyed(1) + kInterrupted + NotRestored("old one", 1), {{2, "sixteen chars ok", {4, 5}}, {3, "x", {63}}}},
        InterruptCase{"DuringTheFirstCreation", 2 + 15 + 3 + 1, kWalkedTwo + kOldGroupsDestroyed + kInterrupted + kNoneRestored + Stays("a", 1), {{1, "a", {10}}}}),
    [](const auto &info) { return info.param.label; });

}  // namespace group_apply_test
