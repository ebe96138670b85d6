// brenmoor end to end: HART-group create, query and destroy against the
// simulated adapter over loopback, and two runs at once on one adapter.
#include <gmock/gmock.h>

#include <thread>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using HartGroupE2E = BrenmoorE2E;

// Id 1 is seeded, so the new group is expected at 2. The name is 15 characters long, the most the
// tool accepts, and "2-5,9" mixes a span with a single hart to give 2,3,4,5,9.
TEST_F(HartGroupE2E, CreateTakesTheLowestFreeIdAndListsWhatTheAdapterHolds) {
  StartServer({"--group", "1:seeded:20-21"});
  auto r = Brenmoor({"hart_group", "create", "-d", Device(), "-n", "HG hello world1", "-r",
                     "2-5,9"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  // A create lists just its own group, without the numbering and the total that a query of all
  // groups prints.
  EXPECT_EQ(r.out, "Group created successfully-\n" +
                       GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9}));
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"seeded", {20, 21}}},
                                                {2, {"HG hello world1", {2, 3, 4, 5, 9}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// The refusals run one after another on the same adapter, so a create that wrongly succeeded would
// also disturb the cases after it and the final look at the groups.
TEST_F(HartGroupE2E, CreateRefusalsLeaveTheAdapterAlone) {
  StartServer({"--group", "3:seeded:20-21", "--partition", "1:1:7:40-41"});
  const std::string failed = "HART group creation failed.\n";
  const std::string overlap =
      "There is an overlap of HARTs between the mask given and another existing HART object "
      "(group/partition)\n";
  // Each case breaks a single rule, so the expected text does not depend on the order of the
  // tool's checks. Hart 21 is in the seeded group and 41 in the partition. With 64 harts the last
  // number is 63, so 63-64 goes one too far. 0-16 is 17 harts where 16 are allowed, and the last
  // name has 16 characters. Hart 30 is free, which leaves the name as the only reason in both
  // cases that use it.
  struct Case {
    std::string name, range, out;
  } cases[] = {
      {"seeded", "30", "Group name: \"seeded\", is already taken by group_id: 3\n" + failed},
      {"other", "21-22", overlap + failed},
      {"other", "41", overlap + failed},
      {"other", "63-64",
       "Error: A HART in the range exceeds the Max ZVA HART number available\n" +
           std::string(kHartLine) + failed},
      {"other", "0-16",
       "Error: Sum of requested HARTs exceeds the Max number of HARTs per HART GROUP\n" +
           std::string(kGroupLines) + failed},
      {"sixteen chars ok", "30",
       "HART group name could be at max 15 chars, got 16 chars\n" + failed},
  };
  for (const Case &c : cases) {
    auto r = Brenmoor({"hart_group", "create", "-d", Device(), "-n", c.name, "-r", c.range});
    EXPECT_EQ(r.exit_status, 255) << c.range;
    EXPECT_EQ(r.out, c.out) << c.range;
  }
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{3, {"seeded", {20, 21}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// The name, hart 2 and id 3 are all free, so nothing but the budget can refuse this create. The
// "--groups" given here comes after the default of 8 and wins.
TEST_F(HartGroupE2E, CreateBeyondTheBudgetIsRefused) {
  // Two groups and a partition holding 1 + 1 slots fill a budget of 4.
  StartServer({"--groups", "4", "--group", "1:a:0", "--group", "2:b:1", "--partition",
               "1:1:7:40-41"});
  auto r = Brenmoor({"hart_group", "create", "-d", Device(), "-n", "c", "-r", "2"});
  EXPECT_EQ(r.exit_status, 255);
  // The limits are spelled out because the shared partition text names 8 groups, and this server
  // has 4. Only the hart line still fits and is reused.
  EXPECT_EQ(r.out,
            "Error: There are total 4 HART Partition and Groups, can't exceed Max number of ZVA "
            "HART groups\n"
            "Max number of ZVA HART partitions: 4\n"
            "Max number of VHCAs associated with a single partition: 8\n"
            "Max number of ZVA HART groups: 4\n"
            "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
            "available to create\n" +
                std::string(kHartLine) + "HART group creation failed.\n");
  EXPECT_EQ(Groups().size(), 2u);
}

// The ids have a gap (1 and 4), so the numbering "1)", "2)" in the full listing is seen to count
// entries and not to repeat ids.
TEST_F(HartGroupE2E, QueryAllByNameAndById) {
  StartServer({"--group", "1:alpha:0-1", "--group", "4:abcdefgh:8,10"});
  auto all = Brenmoor({"hart_group", "query", "-d", Device()});
  EXPECT_EQ(all.exit_status, 0) << all.err;
  EXPECT_EQ(all.out, "1) " + GroupListing("alpha", 1, {0, 1}) + "\n2) " +
                         GroupListing("abcdefgh", 4, {8, 10}) +
                         "\nIn total there are 2 HART groups configured.\n");

  // Id 65535 stands for all groups: its output must equal that of the query without flags,
  // numbering and total included. A single group comes as the bare listing. Id 2 is in range but
  // unused, and fails with an error code, whereas an unknown name gets a message of its own.
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{"-n", "abcdefgh"}, 0, GroupListing("abcdefgh", 4, {8, 10})},
      {{"-g", "1"}, 0, GroupListing("alpha", 1, {0, 1})},
      {{"-g", "65535"}, 0, all.out},
      // A group that cannot be read, or no group of that name, is a failure.
      {{"-g", "2"}, 255, "Unexpected error when querying group id: 2. Error code: 109\nTerminating..\n"},
      {{"-n", "nope"}, 255, "No group with name: \"nope\" exists.\n"},
  };
  // The selecting flag goes after the common arguments, and its value (c.flags[1]) labels a failed
  // check.
  for (const Case &c : cases) {
    std::vector<std::string> args = {"hart_group", "query", "-d", Device()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Brenmoor(args);
    EXPECT_EQ(r.exit_status, c.status) << c.flags[1];
    EXPECT_EQ(r.out, c.out) << c.flags[1];
  }
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// Having no groups is not a failure, unlike asking for a name that is not there. The total is the
// whole output, with no empty line before it: that line belongs to the group entries.
TEST_F(HartGroupE2E, QueryOfAnAdapterWithoutGroups) {
  StartServer();
  auto r = Brenmoor({"hart_group", "query", "-d", Device()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, "In total there are 0 HART groups configured.\n");
}

// The cases depend on their order and share one adapter: the first two remove alpha and beta, the
// rest must fail, and gamma has to be left untouched at the end.
TEST_F(HartGroupE2E, DestroyByIdAndByName) {
  StartServer({"--group", "1:alpha:0-1", "--group", "4:beta:8", "--group", "5:gamma:9"});
  // The success text differs by flag: a destroy by name also reports the id it found. Id 2 passes
  // the range check and is refused by the adapter with a code. Ids 0 and 16 lie just outside 1 to
  // 15 and are turned down with the limits printed. That range is wider than the 8 groups this
  // server allows.
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{"-g", "1"}, 0, "Group with group id: 1, was destroyed successfully\n"},
      {{"-n", "beta"}, 0, "Group with name: \"beta\" (group_id: 4) - destructed\n"},
      // A destroy the adapter refuses, or of a name no group has, is a failure.
      {{"-g", "2"}, 255, "Unexpected error, when trying to destroy HART group. Error code: 109\nTerminating..\n"},
      {{"-n", "nope"}, 255, "No group with name: \"nope\" exists.\n"},
      {{"-g", "16"}, 255, "Error: Group ID given- 16 doesn't fit HART groups ID range - 1 <= ID <= 15\n" + std::string(kGroupLines)},
      {{"-g", "0"}, 255, "Error: Group ID given- 0 doesn't fit HART groups ID range - 1 <= ID <= 15\n" + std::string(kGroupLines)},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"hart_group", "destroy", "-d", Device()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Brenmoor(args);
    EXPECT_EQ(r.exit_status, c.status) << c.flags[1];
    EXPECT_EQ(r.out, c.out) << c.flags[1];
  }
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{5, {"gamma", {9}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// Names and harts are disjoint, so neither create has a reason to be refused, and both must
// succeed however their steps interleave.
TEST_F(HartGroupE2E, TwoRunsAtOnceShareTheAdapter) {
  StartServer();
  test_support::ProcessResult first, second;
  std::thread a([&] {
    first = Brenmoor({"hart_group", "create", "-d", Device(), "-n", "a", "-r", "0-1"});
  });
  std::thread b([&] {
    second = Brenmoor({"hart_group", "create", "-d", Device(), "-n", "b", "-r", "2-3"});
  });
  // Each thread writes its own result, which may be read only after its join.
  a.join();
  b.join();
  EXPECT_EQ(first.exit_status, 0) << first.out;
  EXPECT_EQ(second.exit_status, 0) << second.out;
  std::map<int, GroupSeen> groups = Groups();
  // Two creates that settled on the same id could leave one group although both reported success,
  // so the count is checked as well as the statuses.
  ASSERT_EQ(groups.size(), 2u);
  // Either run may come first, so which group has which id is open and only the names are
  // compared.
  std::set<std::string> names;
  for (const auto &[id, g] : groups) names.insert(g.name);
  EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

}  // namespace
}  // namespace e2e
