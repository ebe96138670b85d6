// HART groups against the simulated adapter: create, destroy and query with every refusal,
// the text they print, the device's groups afterwards and the register accesses they make.
#include <string.h>

#include <string>
#include <vector>

#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"

namespace group_logic_test {

using namespace tool_test;

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};
// A path on which opening the device fails. The refusal text below embeds it, so it has to be
// defined first: constants of one file are initialized in the order they are written.
const std::string kAbsent = "/dev/zun/absent_pciconf0";
const std::string kCannotOpen = "Inaccessible/no privileges/invalid device: " + kAbsent + "\n";
// Last line of each refused create. The cases append it to the specific reason, so a refusal that
// stopped without it would fail the comparison.
const std::string kCreateFailed = "HART group creation failed.\n";
const std::string kOverlap =
    "There is an overlap of HARTs between the mask given and another existing HART object "
    "(group/partition)\n";

// Group ids run from 1 to 15 whatever the object budget is, so a full search makes 15 reads even
// on an empty device. A search by name that finds its group stops there: "beta" at id 5 costs 5
// reads.
const std::vector<std::string> kAllGroupGets = Gets("group", 1, 15);
// The reads that precede a create on the device: 15 groups, then 2 partitions, 17 in all. A create
// that goes through adds one "create group" entry after them, while one refused on the group count
// alone never gets to the partitions.
const std::vector<std::string> kCreationScan =
    Concat({kAllGroupGets, Gets("partition", 1, kLimits.partitions)});

// Groups 2 and 5 ("alpha", "beta") on the device.
const std::vector<GroupSpec> kTwoGroups = {{2, "alpha", {10, 11}}, {5, "beta", {20}}};
// The 16-character name fills its slot and leaves no room for a terminating zero. Create refuses
// such a name, so it can only be seeded.
const std::vector<GroupSpec> kFullSlotGroup = {{3, "abcdefghijklmnop", {7}}};

// What the device holds before the operation. A case that writes {} for it gets an empty device
// with kLimits.
struct Scene {
  sim::ZvaLimits limits = kLimits;
  std::vector<GroupSpec> groups;
  std::vector<PartitionSpec> partitions;
};

struct Outcome {
  std::string printed;
  int result;
  // Compared with the device's groups after the operation, so a refusal has to list the seeded
  // groups again; an empty list demands a device without groups.
  std::vector<GroupSpec> groups_after;
  // Compared in order and in full. An empty list therefore demands that the operation touched no
  // register, as when a name or an id is refused up front.
  std::vector<std::string> accesses;
};

class GroupLogicTest : public ZvaDeviceTest {
 protected:
  // Has to run before the operation under test. The expected access lists hold no entry for the
  // seeding, only for what the operation does itself.
  void Start(const Scene &scene) {
    StartDevice(scene.limits);
    Seed(scene.groups, scene.partitions);
  }

  template <typename Operation>
  void ExpectOutcome(Operation operation, const Outcome &expected) {
    // No case expects 99, so an operation that never delivered a result cannot pass by accident.
    int result = 99;
    // The operation runs inside the capture, and its result leaves through the reference. The
    // checks below therefore have to come after this line.
    EXPECT_EQ(Printed([&] { result = operation(); }), expected.printed);
    EXPECT_EQ(result, expected.result);
    ExpectDeviceGroups(expected.groups_after);
    EXPECT_EQ(Accesses(), expected.accesses);
    ExpectNothingHeld();
  }
};

// ---- create ----

struct CreateCase {
  std::string label;
  Scene scene;
  std::string device;
  std::string name;
  std::string range;
  Outcome outcome;
};

// GoogleTest finds this overload by the argument's type and prints the label when a case fails,
// instead of the bytes of the struct.
void PrintTo(const CreateCase &c, std::ostream *os) { *os << c.label; }

class GroupCreateTest : public GroupLogicTest, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(GroupCreateTest, PrintsAndLeavesTheDeviceAsExpected) {
  const CreateCase &c = GetParam();
  Start(c.scene);
  // hart_group_create takes no range: it uses the global given_member_mask, which has to be filled
  // here first. Parsing must print nothing, otherwise the case ends before the create runs.
  ASSERT_EQ(Printed([&] { parse_member_mask(c.range.c_str(), given_member_mask, HART_MASK_WORDS); }),
            "");
  ExpectOutcome([&] { return hart_group_create(c.device.c_str(), c.name.c_str()); }, c.outcome);
}

// Three of the 4 objects are taken. A fourth group still fits, but a partition that reserves no
// groups counts as one object itself, 3 + 1 = 4, and then the create is refused.
const Scene kThreeGroups{kLimits, {{1, "g1", {0}}, {2, "g2", {1}}, {3, "g3", {2}}}, {}};

// The order of the checks shows in the accesses. Name length and HART count are refused without
// any read: "0-8" is 9 HARTs against a limit of 8. A name clash stops at the group that has the
// name, and overlaps are reported only after the whole scan: "7-9" meets group {4, 5, 6, 7} at
// HART 7. A new group gets the free id 4 when 1 to 3 are taken. Labels become part of the test
// names, so they have to be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupCreateTest,
    ::testing::Values(
        CreateCase{"FifteenCharacterName", {}, icmd_test::kConfNode, "HG hello world1", "0-3", {"Group created successfully-\n" + GroupDetails(1, "HG hello world1", {0, 1, 2, 3}), 0, {{1, "HG hello world1", {0, 1, 2, 3}}}, Concat({kCreationScan, {"create group"}})}},
        CreateCase{"SixteenCharacterNameNeverOpensTheDevice", {}, icmd_test::kConfNode, "HG hello world12", "0-3", {"HART group name could be at max 15 chars, got 16 chars\n" + kCreateFailed, -1, {}, {}}},
        // The limit counts bytes, the name slot's unit: fifteen bytes of UTF-8 fit, sixteen do not.
        CreateCase{"FifteenBytesOfUtf8", {}, icmd_test::kConfNode, "r\xc3\xa9seau-r\xc3\xa9seau", "0-3", {"Group created successfully-\n" + GroupDetails(1, "r\xc3\xa9seau-r\xc3\xa9seau", {0, 1, 2, 3}), 0, {{1, "r\xc3\xa9seau-r\xc3\xa9seau", {0, 1, 2, 3}}}, Concat({kCreationScan, {"create group"}})}},
        CreateCase{"EightCharactersOfUtf8InSixteenBytes", {}, icmd_test::kConfNode, "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "0-3", {"HART group name could be at max 15 chars, got 16 chars\n" + kCreateFailed, -1, {}, {}}},
        CreateCase{"TooManyHartsForOneGroup", {}, icmd_test::kConfNode, "big", "0-8", {"Error: Sum of requested HARTs exceeds the Max number of HARTs per HART "
                                                                                       "GROUP\n" +
                                                                                           GroupCapabilityLines(kLimits) + kCreateFailed,
                                                                                       -1,
                                                                                       {},
                                                                                       {}}},
        CreateCase{"NameClashNamesTheGroupThatHasIt", {kLimits, kTwoGroups, {}}, icmd_test::kConfNode, "beta", "30", {"Group name: \"beta\", is already taken by group_id: 5\n" + kCreateFailed, -1, kTwoGroups, Gets("group", 1, 5)}},
        CreateCase{"GroupsAloneFillTheBudget",
                   {kLimits, {{1, "g1", {0}}, {2, "g2", {1}}, {3, "g3", {2}}, {9, "g9", {3}}}, {}},
                   icmd_test::kConfNode,
                   "new",
                   "30",
                   {"Error: There are 4 HART groups, exceeded Max number of ZVA HART groups\n" +
                        GroupCapabilityLines(kLimits) + kCreateFailed,
                    -1,
                    {{1, "g1", {0}}, {2, "g2", {1}}, {3, "g3", {2}}, {9, "g9", {3}}},
                    kAllGroupGets}},
        CreateCase{"ThreeGroupsAndAPartitionOfNoGroupsReachTheBudget",
                   {kLimits, kThreeGroups.groups, {{2, 0, {7}, {40, 41}}}},
                   icmd_test::kConfNode,
                   "new",
                   "30",
                   {"Error: There are total 4 HART Partition and Groups, can't exceed Max number "
                    "of ZVA HART groups\n" +
                        PartitionCapabilityLines(kLimits) + kCreateFailed,
                    -1, kThreeGroups.groups, kCreationScan}},
        CreateCase{"ThreeGroupsWithoutAPartitionLeaveRoom", kThreeGroups, icmd_test::kConfNode, "new", "30", {"Group created successfully-\n" + GroupDetails(4, "new", {30}), 0, {{1, "g1", {0}}, {2, "g2", {1}}, {3, "g3", {2}}, {4, "new", {30}}}, Concat({kCreationScan, {"create group"}})}},
        CreateCase{"HartsOfAGroup", {kLimits, {{1, "old", {4, 5, 6, 7}}}, {}}, icmd_test::kConfNode, "new", "7-9", {kOverlap + kCreateFailed, -1, {{1, "old", {4, 5, 6, 7}}}, kCreationScan}},
        CreateCase{"HartsOfAPartition", {kLimits, {}, {{1, 0, {3}, {40, 41, 42}}}}, icmd_test::kConfNode, "new", "42", {kOverlap + kCreateFailed, -1, {}, kCreationScan}},
        CreateCase{"DeviceThatCannotBeOpened", {}, kAbsent, "new", "1", {kCannotOpen + kCreateFailed, -1, {}, {}}}),
    [](const auto &info) { return info.param.label; });

TEST_F(GroupLogicTest, CreateRefusedByTheDevicePrintsItsCode) {
  Start({});
  // Only the set method is refused, so the 17 reads of the scan succeed and the create itself
  // meets the fault. Status 8 comes out as code 10a in the text, and the refused access still
  // appears in the journal.
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8);
  parse_member_mask("1", given_member_mask, HART_MASK_WORDS);
  ExpectOutcome([] { return hart_group_create(icmd_test::kConfNode, "new"); },
                {"Failed to access register with code: 10a\n"
                 "Make sure the sum of HART groups + partitions + each partition's "
                 "max_num_hart_group, doesn't exceed 4 ZVA HART objects allowed\n" +
                     kCreateFailed,
                 -1,
                 {},
                 Concat({kCreationScan, {"create group"}})});
}

// Each 4-character word of the name travels most significant byte first; the name reads in
// order again when it comes back.
TEST_F(GroupLogicTest, NameWordsTravelMostSignificantByteFirst) {
  Start({});
  parse_member_mask("1", given_member_mask, HART_MASK_WORDS);
  ASSERT_EQ(Printed([] { EXPECT_EQ(hart_group_create(icmd_test::kConfNode, "abcdefgh"), 0); }),
            "Group created successfully-\n" + GroupDetails(1, "abcdefgh", {1}));
  // The scan before the create only reads. Selecting the set method leaves the one access that
  // carries the new name.
  const auto sets = device().journal().Select([](const sim::JournalEntry &e) {
    return e.kind == sim::JournalEntry::Kind::kRegister && e.method == sim::kMethodSet;
  });
  ASSERT_EQ(sets.size(), 1u);
  // Checked before the bytes are cut out: a shorter image would make the iterators below run past
  // its end.
  ASSERT_EQ(sets[0].image.size(), sim::kHartGroupBytes);
  // The name lies in bytes 16 to 31 of the image. "abcd" appears there as "dcba" and "efgh" as
  // "hgfe", followed by 8 zero bytes. The explicit length 16 keeps those zeros, since a string
  // built from the literal alone would end at the first one.
  EXPECT_EQ(std::string(sets[0].image.begin() + 16, sets[0].image.begin() + 32),
            std::string("dcbahgfe\0\0\0\0\0\0\0\0", 16));
  EXPECT_EQ(Printed([] { EXPECT_EQ(hart_group_query(icmd_test::kConfNode, 1, nullptr), 0); }),
            GroupDetails(1, "abcdefgh", {1}));
  // Id 0 would be refused as out of range if it were used. With a name given, the group is found
  // by comparing names, which works only if the words were put back in order.
  EXPECT_EQ(Printed([] { EXPECT_EQ(hart_group_destroy(icmd_test::kConfNode, 0, "abcdefgh", 1), 0); }),
            "Group with name: \"abcdefgh\" (group_id: 1) - destructed\n");
  EXPECT_TRUE(zva().Groups().empty());
}

// ---- destroy ----

struct DestroyCase {
  std::string label;
  Scene scene;
  uint16_t id;
  // Null selects by id. Otherwise the name decides and the id is ignored: the "beta" case passes
  // id 2, yet group 5 is destroyed.
  const char *name;
  // With 0, an empty id is neither reported nor a failure, and a device without groups still
  // prints its message but yields 0. An id out of range prints and fails either way.
  int verbose;
  Outcome outcome;
};

void PrintTo(const DestroyCase &c, std::ostream *os) { *os << c.label; }

class GroupDestroyTest : public GroupLogicTest, public ::testing::WithParamInterface<DestroyCase> {};

TEST_P(GroupDestroyTest, PrintsAndLeavesTheDeviceAsExpected) {
  const DestroyCase &c = GetParam();
  Start(c.scene);
  ExpectOutcome([&] { return hart_group_destroy(icmd_test::kConfNode, c.id, c.name, c.verbose); },
                c.outcome);
}

// Expected for ids outside 1 to 15. The capability lines are those of kLimits, so it fits only
// scenes started with these limits.
std::string RangeRefusal(int id) {
  return "Error: Group ID given- " + std::to_string(id) +
         " doesn't fit HART groups ID range - 1 <= ID <= 15\n" + GroupCapabilityLines(kLimits);
}
// The same device with an object budget of 0, on which even the valid id 1 leads to the refusal
// below.
constexpr sim::ZvaLimits kNoGroups{64, 0, 8, 2, 4};
const std::string kNothingToDestroy =
    "Error: groups can't be created on this VHCA - nothing to destroy\n" +
    GroupCapabilityLines(kNoGroups);

// Destroying by id makes a single access without reading the group first, so an empty id is
// discovered by the device's answer, code 109. Destroying by name reads upward from id 1 until the
// name matches, then destroys that id; an unknown name costs all 15 reads and no destroy.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupDestroyTest,
    ::testing::Values(
        DestroyCase{"ById", {kLimits, kTwoGroups, {}}, 5, nullptr, 1, {"Group with group id: 5, was destroyed successfully\n", 0, {{2, "alpha", {10, 11}}}, {"destroy group 5"}}},
        DestroyCase{"EmptyIdIsAFailure", {kLimits, kTwoGroups, {}}, 4, nullptr, 1, {"Unexpected error, when trying to destroy HART group. Error code: "
                                                                                    "109\nTerminating..\n",
                                                                                    -1,
                                                                                    kTwoGroups,
                                                                                    {"destroy group 4"}}},
        DestroyCase{"EmptyIdIsQuietAndFineWhenSilent", {kLimits, kTwoGroups, {}}, 4, nullptr, 0, {"", 0, kTwoGroups, {"destroy group 4"}}},
        DestroyCase{"IdZero", {kLimits, kTwoGroups, {}}, 0, nullptr, 1, {RangeRefusal(0), -1, kTwoGroups, {}}},
        DestroyCase{"IdSixteen", {kLimits, kTwoGroups, {}}, 16, nullptr, 0, {RangeRefusal(16), -1, kTwoGroups, {}}},
        DestroyCase{"DeviceWithoutGroups", {kNoGroups, {}, {}}, 1, nullptr, 1, {kNothingToDestroy, -1, {}, {}}},
        DestroyCase{"DeviceWithoutGroupsWhenSilent", {kNoGroups, {}, {}}, 1, nullptr, 0, {kNothingToDestroy, 0, {}, {}}},
        DestroyCase{"ByName", {kLimits, kTwoGroups, {}}, 2, "beta", 1, {"Group with name: \"beta\" (group_id: 5) - destructed\n", 0, {{2, "alpha", {10, 11}}}, Concat({Gets("group", 1, 5), {"destroy group 5"}})}},
        DestroyCase{"ByUnknownName", {kLimits, kTwoGroups, {}}, 2, "gamma", 1, {"No group with name: \"gamma\" exists.\n", -1, kTwoGroups, kAllGroupGets}},
        // A group whose name fills its 16 bytes is not named by a longer name that starts alike.
        DestroyCase{"ByLongerNameThanAFullSlot", {kLimits, kFullSlotGroup, {}}, 0, "abcdefghijklmnopXYZ", 1, {"No group with name: \"abcdefghijklmnopXYZ\" exists.\n", -1, kFullSlotGroup, kAllGroupGets}}),
    [](const auto &info) { return info.param.label; });

TEST_F(GroupLogicTest, DestroyByNameRefusedByTheDevice) {
  Start({kLimits, kTwoGroups, {}});
  // The reads of the name search are not affected, so group 5 is found and only its destroy is
  // refused. Both groups have to be there afterwards.
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8);
  ExpectOutcome([] { return hart_group_destroy(icmd_test::kConfNode, 0, "beta", 1); },
                {"Failed to destroy group name: \"beta\" (group id: 5) with error code: 10a\n", -1,
                 kTwoGroups, Concat({Gets("group", 1, 5), {"destroy group 5"}})});
}

TEST_F(GroupLogicTest, DestroyOnADeviceThatCannotBeOpened) {
  Start({});
  // Covers both ways of choosing a group, by id and by name. The cast is needed because the
  // elements of a braced list in a range for must have one type, and a bare nullptr has its own.
  for (const char *name : {static_cast<const char *>(nullptr), "beta"}) {
    ExpectOutcome([&] { return hart_group_destroy(kAbsent.c_str(), 1, name, 1); },
                  {kCannotOpen, -1, {}, {}});
  }
}

// ---- query ----

struct QueryCase {
  std::string label;
  std::vector<GroupSpec> groups;
  uint16_t id;
  const char *name;
  Outcome outcome;
};

void PrintTo(const QueryCase &c, std::ostream *os) { *os << c.label; }

class GroupQueryTest : public GroupLogicTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(GroupQueryTest, PrintsAndLeavesTheDeviceAsExpected) {
  const QueryCase &c = GetParam();
  Start({kLimits, c.groups, {}});
  Outcome expected = c.outcome;
  // A query must leave the device as it was seeded, so the cases leave this field empty and it is
  // filled in here, on a copy because the parameter is const.
  expected.groups_after = c.groups;
  ExpectOutcome([&] { return hart_group_query(icmd_test::kConfNode, c.id, c.name); }, expected);
}

// The number before each listed group is its position, not its id: group 2 is "1)" and group 5 is
// "2)". A query for one group prints neither number nor total. The listing reads all 15 ids even
// when none is in use, and a single id takes one read.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupQueryTest,
    ::testing::Values(
        QueryCase{"AllOnAnEmptyDevice", {}, HART_GROUP_ID_ALL, nullptr, {"In total there are 0 HART groups configured.\n", 0, {}, kAllGroupGets}},
        QueryCase{"AllGroupsNumberedInIdOrder", kTwoGroups, HART_GROUP_ID_ALL, nullptr, {"1) " + GroupDetails(2, "alpha", {10, 11}) + "\n2) " + GroupDetails(5, "beta", {20}) + "\nIn total there are 2 HART groups configured.\n", 0, {}, kAllGroupGets}},
        QueryCase{"OneId", kTwoGroups, 5, nullptr, {GroupDetails(5, "beta", {20}), 0, {}, {"get group 5"}}},
        QueryCase{"EmptyIdIsAFailure", kTwoGroups, 4, nullptr, {"Unexpected error when querying group id: 4. Error code: 109\nTerminating..\n", -1, {}, {"get group 4"}}},
        QueryCase{"ByName", kTwoGroups, 0, "beta", {GroupDetails(5, "beta", {20}), 0, {}, Gets("group", 1, 5)}},
        QueryCase{"ByUnknownName", kTwoGroups, 0, "gamma", {"No group with name: \"gamma\" exists.\n", -1, {}, kAllGroupGets}}),
    [](const auto &info) { return info.param.label; });

TEST_F(GroupLogicTest, QueryOnADeviceThatCannotBeOpened) {
  Start({});
  ExpectOutcome([] { return hart_group_query(kAbsent.c_str(), HART_GROUP_ID_ALL, nullptr); },
                {kCannotOpen, -1, {}, {}});
}

// ---- from the command line ----

// Refusals of a destroy or a query end the run with a failure (exit status 255), a plain
// listing with success.
TEST_F(GroupLogicTest, CommandLineResults) {
  const struct {
    std::vector<std::string> args;
    std::string printed;
    // What the command returns, before it becomes an exit status: -1 keeps only its low 8 bits
    // there and shows as 255.
    int result;
  } cases[] = {
      {{"hart_group", "destroy", "-d", icmd_test::kConfNode, "-n", "gamma"},
       "No group with name: \"gamma\" exists.\n",
       -1},
      {{"hart_group", "destroy", "-d", icmd_test::kConfNode, "-g", "4"},
       "Unexpected error, when trying to destroy HART group. Error code: 109\nTerminating..\n",
       -1},
      {{"hart_group", "query", "-d", icmd_test::kConfNode, "-g", "4"},
       "Unexpected error when querying group id: 4. Error code: 109\nTerminating..\n",
       -1},
      {{"hart_group", "query", "-d", icmd_test::kConfNode, "-n", "gamma"},
       "No group with name: \"gamma\" exists.\n",
       -1},
      {{"hart_group", "query", "-d", icmd_test::kConfNode, "-g", "65535"},
       "1) " + GroupDetails(2, "alpha", {10, 11}) + "\n2) " + GroupDetails(5, "beta", {20}) +
           "\nIn total there are 2 HART groups configured.\n",
       0},
  };
  // One device serves all the runs, so a run that changed the groups would also upset those after
  // it.
  Start({kLimits, kTwoGroups, {}});
  for (const auto &c : cases) {
    // Names the subcommand, the option and its value, for example "destroy -n gamma". Each case
    // therefore needs at least six arguments.
    SCOPED_TRACE(c.args[1] + " " + c.args[4] + " " + c.args[5]);
    std::string printed;
    EXPECT_EQ(RunToolCommand(c.args, &printed), c.result);
    EXPECT_EQ(printed, c.printed);
    ExpectDeviceGroups(kTwoGroups);
    ExpectNothingHeld();
  }
}

// ---- partition scan ----

// Partition ids run up to 65535: the scan reads every one of them, the last included, and
// stops there.
TEST_F(GroupLogicTest, PartitionScanReachesPartition65535) {
  sim::ZvaLimits limits = kLimits;
  limits.partitions = 65535;
  limits.group_budget = 8;
  Start({limits, {}, {{1, 2, {1}, {3}}, {65535, 0, {2}, {60, 61}}}});
  device().journal().RecordWordAccesses(false);  // register operations are what counts here
  mfile *handle = mopen(icmd_test::kConfNode);
  ASSERT_NE(handle, nullptr);
  int objects = scan_hart_partitions(handle);
  // Closed before the checks, so that the ASSERT below, which leaves the test early, cannot leave
  // the device open.
  mclose(handle);
  // Each partition counts for the groups it reserves plus itself: 3 for partition 1 and 1 for
  // partition 65535, 4 in all.
  EXPECT_EQ(objects, (2 + 1) + (0 + 1));
  // The scan also gathers the HARTs of the partitions in this global mask. HARTs 60 and 61 belong
  // to the last partition, so they are missing if the scan stops one id short.
  EXPECT_EQ(MaskMembers(global_member_mask, HART_MASK_WORDS), (std::vector<int>{3, 60, 61}));
  const auto reads = device().journal().Registers(sim::kRegHartPartition);
  // One read per id from 1 to 65535. A 16-bit counter tested with <= 65535 would wrap to 0 and
  // never end. The assertion also guards back() below against an empty list.
  ASSERT_EQ(reads.size(), 65535u);
  EXPECT_EQ(sim::UnpackPartitionRequest(reads.back().image.data()).id, 65535);
  ExpectNothingHeld();
}

}  // namespace group_logic_test
