// brenmoor end to end: HART-partition create, query and destroy against the simulated
// adapter over loopback.
#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using PartitionE2E = BrenmoorE2E;

// The last line of a refused create's output. As a char array it cannot be added to a string
// literal, so the cases below convert it to std::string unless a string already stands to its
// left.
const char kFailed[] = "HART partition creation failed.\n";

// The ids are given out of order as "5,1-3" and are expected back as 1, 2, 3, 5, both in the
// printed listing and in what the adapter holds. The new partition gets id 2 because the seeded
// one already has id 1.
TEST_F(PartitionE2E, CreateSendsTheSortedVhcaListAndListsTheReply) {
  StartServer({"--partition", "1:1:7:40-41"});
  auto r = Brenmoor({"partition", "create", "-d", Device(), "-v", "5,1-3", "-r", "10-13", "-m",
                     "2"});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "Partition created successfully-\n" +
                       PartitionListing(2, 2, {1, 2, 3, 5}, Range(10, 13)));
  // Read from the adapter rather than from the output: the new entry is there and the seeded one
  // is unchanged.
  EXPECT_EQ(Partitions(), (std::map<int, PartitionSeen>{{1, {1, {7}, {40, 41}}},
                                                        {2, {2, {1, 2, 3, 5}, Range(10, 13)}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// All the cases run against one server, so each refusal must leave the state as it was for the
// next case's message to come out as expected.
TEST_F(PartitionE2E, CreateRefusalsLeaveTheAdapterAlone) {
  // Budget 8: the partition holds 3 + 1 slots, the two groups 2 more.
  StartServer({"--partition", "1:3:7:40-41", "--group", "1:a:0", "--group", "2:b:1"});
  const std::string mode3 = kPartitionLines;
  // The first three fields become the values of -v, -r and -m; `out` is the entire expected
  // output, so a missing or additional line fails the case. "0-8" names nine VHCAs and also
  // contains 7, which partition 1 holds, yet the count message is the one expected. In the third
  // case HART 1 belongs to group "b". In the last, 6 slots in use plus 1 for the partition and 2
  // for its groups make 9, over the budget of 8.
  struct Case {
    std::string vhcas, harts, groups, out;
  } cases[] = {
      {"0-8", "10", "1",
       "Error: Sum of requested VHCAs for the Partition exceeds the Max number of possible VHCAs "
       "that can be associated with a single HART Partition\n" +
           mode3 + kFailed},
      {"6-7", "10", "1",
       "There is an overlap of VHCA IDs between the VHCA IDs given and another existing HART "
       "partition. A VHCA's ID can belong at most to a single partition\n" +
           std::string(kFailed)},
      {"1", "1-2", "1",
       "There is an overlap of HARTs between the mask given and another existing HART object "
       "(group/partition)\n" +
           std::string(kFailed)},
      {"1", "64", "1",
       "Error: A HART in the range exceeds the Max ZVA HART number available\n" +
           std::string(kHartLine) + kFailed},
      {"1", "10", "2",
       "Error: There are total 6 HART Partition and Groups, request for 2 groups + new "
       "partition, exceeds Max number of ZVA HART groups\n" +
           mode3 + kFailed},
  };
  for (const Case &c : cases) {
    auto r = Brenmoor({"partition", "create", "-d", Device(), "-v", c.vhcas, "-r", c.harts, "-m",
                       c.groups});
    EXPECT_EQ(r.exit_status, 255) << c.vhcas << " " << c.harts << " " << c.groups;
    EXPECT_EQ(r.out, c.out) << c.vhcas << " " << c.harts << " " << c.groups;
  }
  // Checked before the create that succeeds, while the seeded partition must still be the only
  // one.
  EXPECT_EQ(Partitions(), (std::map<int, PartitionSeen>{{1, {3, {7}, {40, 41}}}}));
  // One group fewer than the refused request fits.
  auto fits = Brenmoor({"partition", "create", "-d", Device(), "-v", "1", "-r", "10", "-m", "1"});
  EXPECT_EQ(fits.exit_status, 0) << fits.out;
  // The new partition and its one group take 2 slots, which brings the 6 in use to exactly 8: the
  // limit itself is allowed.
  EXPECT_EQ(Partitions().size(), 2u);
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// The seeded ids leave a gap at 2, so listing all partitions has to pass over an id that holds
// none and go on to 3.
TEST_F(PartitionE2E, QueryAllAndById) {
  StartServer({"--partition", "1:1:7:40-41", "--partition", "3:0:1-2:50"});
  const std::string first = PartitionListing(1, 1, {7}, {40, 41});
  const std::string third = PartitionListing(3, 0, {1, 2}, {50});
  // The number before each entry is its position in the listing, not its id: partition 3 comes
  // second.
  const std::string all =
      "1) " + first + "\n2) " + third + "\nIn total there are 2 HART partitions configured.\n";
  // No flag and id 65535 expect the same full listing; a single id prints its entry without the
  // position or the total line.
  struct Case {
    std::vector<std::string> flags;
    int status;
    std::string out;
  } cases[] = {
      {{}, 0, all},
      {{"-p", "3"}, 0, third},
      {{"-p", "65535"}, 0, all},
      // A partition that cannot be read is a failure.
      {{"-p", "2"}, 255, "Error when querying partition id: 2. Error code: 109\nTerminating..\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {"partition", "query", "-d", Device()};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    auto r = Brenmoor(args);
    // `flags` is empty in the first case, so its second element, the id, can be used as a label
    // only after that check.
    EXPECT_EQ(r.exit_status, c.status) << (c.flags.empty() ? "all" : c.flags[1]);
    EXPECT_EQ(r.out, c.out) << (c.flags.empty() ? "all" : c.flags[1]);
  }
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// The cases share one server and run in order, so the first destroy has already taken effect when
// the others run. Id 2 is within 1 to 4 but unused and fails with the adapter's code, while 0 and
// 5 lie just outside either end and get the range message.
TEST_F(PartitionE2E, DestroyByIdAndItsRefusals) {
  StartServer({"--partition", "1:1:7:40-41", "--partition", "3:0:1-2:50"});
  struct Case {
    std::string id;
    int status;
    std::string out;
  } cases[] = {
      {"1", 0, "Partition with partition id: 1, was destroyed successfully\n"},
      // A destroy the adapter refuses is a failure.
      {"2", 255,
       "Unexpected error, when trying to destroy HART partition id: 2. Error code: 109. Make "
       "sure no HART groups are configured on this partition\nTerminating..\n"},
      {"0", 255,
       "Error: Partition ID given- 0 doesn't fit HART partitions ID range - 1 <= ID <= 4\n" +
           std::string(kPartitionLines)},
      {"5", 255,
       "Error: Partition ID given- 5 doesn't fit HART partitions ID range - 1 <= ID <= 4\n" +
           std::string(kPartitionLines)},
  };
  for (const Case &c : cases) {
    auto r = Brenmoor({"partition", "destroy", "-d", Device(), "-p", c.id});
    EXPECT_EQ(r.exit_status, c.status) << c.id;
    EXPECT_EQ(r.out, c.out) << c.id;
  }
  // Only partition 1 is gone; the three refused destroys left partition 3 with its VHCAs and HART.
  EXPECT_EQ(Partitions(), (std::map<int, PartitionSeen>{{3, {0, {1, 2}, {50}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

}  // namespace
}  // namespace e2e
