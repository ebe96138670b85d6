// brenmoor end to end through a relay that counts the remote protocol's requests: each
// command sends what its register accesses need and no more, and prints what it printed
// before.
#include <gmock/gmock.h>

#include <algorithm>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/counting_proxy.h"

namespace e2e {
namespace {

using RequestCountE2E = BrenmoorE2E;

size_t CountOf(const std::vector<std::string> &requests, const std::string &request) {
  return static_cast<size_t>(std::count(requests.begin(), requests.end(), request));
}

TEST_F(RequestCountE2E, CommandsSendTheRequestsTheirAccessesNeed) {
  // The demo's adapter: one group (id 5), one partition (id 2), room for four partitions.
  StartServer({"--group", "5:preexisting:60-63", "--partition", "2:1:1-3:32-39"});
  test_support::CountingProxy proxy(server_->port());
  const std::string device = proxy.RemoteName();
  const std::string file = WriteFile("groups.json",
                                     "{\"hart_groups\": [{\"name\": \"compute\", \"range\": \"0-7\"},\n"
                                     "                  {\"name\": \"io\", \"range\": \"8-11,20\"},\n"
                                     "                  {\"name\": \"spare\", \"range\": \"12\"}]}\n");
  const std::string applied =
      "Applying the below groups:\n"
      "1)\t- Name: compute\n\t- Range: 0-7\n"
      "2)\t- Name: io\n\t- Range: 8-11,20\n"
      "3)\t- Name: spare\n\t- Range: 12\n"
      "\nDestroying all old HART groups, before applying new ones...\n"
      "Group with group id: 5, was destroyed successfully\n"
      "1) " +
      GroupListing("compute", 1, Range(0, 7)) +
      "\n2) " + GroupListing("io", 2, {8, 9, 10, 11, 20}) +
      "\n3) " + GroupListing("spare", 3, {12}) +
      "\nIn total there are 3 HART groups configured.\n";
  // Each register access over ICMD needs 11 words and blocks and 4 address-space changes
  // (semaphore, mailbox, semaphore, back to CR space); each opening adds the handshake, the
  // interface's own opening and the close.
  const struct {
    std::vector<std::string> args;
    size_t requests;
    size_t back_to_cr_space;  // "A 0x2": once per register access, twice per interface opening
    std::string out;
  } commands[] = {
      {{"hart_group", "info", "-d", device}, 33, 3, kGroupLines},
      {{"hart_group", "query", "-d", device}, 276, 20, "1) " + GroupListing("preexisting", 5, Range(60, 63)) + "\nIn total there are 1 HART groups configured.\n"},
      {{"partition", "query", "-d", device}, 119, 9, "1) " + PartitionListing(2, 1, {1, 2, 3}, Range(32, 39)) + "\nIn total there are 1 HART partitions configured.\n"},
      {{"hart_group", "apply", "-d", device, "-f", file}, 647, 45, applied},
  };
  for (const auto &c : commands) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = Brenmoor(c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    std::vector<std::string> requests = proxy.Take();
    EXPECT_EQ(requests.size(), c.requests);
    EXPECT_EQ(CountOf(requests, "A 0x2"), c.back_to_cr_space);
  }
  EXPECT_EQ(Groups().size(), 3u);
  EXPECT_THAT(ProtocolViolations(), ::testing::IsEmpty());
}

// The commands that change the adapter, each on the demo's adapter as the one before left it:
// every opening costs 18 requests, every access of a group or the capability 15, every
// access of the 768-byte partition register 17.
TEST_F(RequestCountE2E, ChangesSendTheRequestsTheirAccessesNeed) {
  StartServer({"--group", "5:preexisting:60-63", "--partition", "2:1:1-3:32-39"});
  test_support::CountingProxy proxy(server_->port());
  const std::string device = proxy.RemoteName();
  const struct {
    std::vector<std::string> args;
    size_t requests;
  } commands[] = {
      // Two openings; the capability, 15 group ids and the new group; 4 partition ids.
      {{"hart_group", "create", "-d", device, "-n", "bench", "-r", "2-5"}, 18 * 2 + 15 * 17 + 17 * 4},
      // Two openings; the capability, group ids 1 to 5 until the name is found, the destroy.
      {{"hart_group", "destroy", "-d", device, "-n", "preexisting"}, 18 * 2 + 15 * 7},
      // Two openings; the capability and 15 group ids; 4 partition ids and the new partition.
      {{"partition", "create", "-d", device, "-v", "4-6", "-r", "40-47", "-m", "1"}, 18 * 2 + 15 * 16 + 17 * 5},
  };
  for (const auto &c : commands) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    auto r = Brenmoor(c.args);
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(proxy.Take().size(), c.requests);
  }
  EXPECT_THAT(ProtocolViolations(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace e2e
