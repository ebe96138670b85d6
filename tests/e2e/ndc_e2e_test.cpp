// brenmoor end to end through a simulated NDC adapter: the unmodified binary opens the
// adapter's node by its name and runs HART-group commands over I2C (ICMD in CR-space mode),
// with the outputs and exit statuses of the loopback runs; an adapter that goes away
// mid-run ends the command with a failure at the first request that finds it gone. The
// runs get a transaction time-out no slow machine reaches: none of these tests is about
// the time-out.
#include <gmock/gmock.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class NdcE2E : public BrenmoorE2E {
 protected:
  void SetUp() override {
    BrenmoorE2E::SetUp();
    if (const char *timeout = getenv("NDC_TRANSACTION_TIMEOUT")) saved_timeout_ = timeout;
    setenv("NDC_TRANSACTION_TIMEOUT", "30000000", 1);  // inherited by every run of the binary
  }
  void TearDown() override {
    if (saved_timeout_)
      setenv("NDC_TRANSACTION_TIMEOUT", saved_timeout_->c_str(), 1);
    else
      unsetenv("NDC_TRANSACTION_TIMEOUT");
    BrenmoorE2E::TearDown();
  }
  // The simulated adapter with the default limits and `extra` options, behind the node.
  void StartNdcServer(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = kDefaultLimits;
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<SimServerProcess>(dir_, std::vector<std::string>{BRENMOOR_SIM_NDC, "--link", Node()},
                                                 "Serving ", args);
  }
  std::string Node() const { return dir_ + "/ndc-0"; }

  std::optional<std::string> saved_timeout_;
};

// How many packet dumps of a kind the run's log holds: "Requeset packet: 0x26" for the
// requests sent, "Response packet: " for the replies received.
size_t Dumps(const std::string &log, const std::string &kind) {
  size_t count = 0;
  for (size_t at = 0; (at = log.find(kind, at)) != std::string::npos; ++at) ++count;
  return count;
}

// Each stop signal ends the simulated adapter normally and takes its link away: no link
// is left dangling at a node that no longer serves.
TEST_F(NdcE2E, EveryStopSignalRemovesTheLink) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    StartNdcServer();
    ASSERT_TRUE(std::filesystem::is_symlink(Node()));
    kill(server_->pid(), signal_number);
    EXPECT_EQ(server_->Stop(), 0);
    server_.reset();
    EXPECT_FALSE(std::filesystem::is_symlink(Node()));
  }
}

// A link whose name lacks "ndc-" is one brenmoor would not open as an NDC adapter: it is
// refused in one line before anything is made, neither the link nor the state file (with
// --stop-after 0 a server that took it would make both and end at once).
TEST_F(NdcE2E, LinkNameWithoutTheMarkerIsRefusedBeforeAnythingIsMade) {
  const std::string link = dir_ + "/adapter0", state = dir_ + "/state";
  auto r = test_support::RunProcess({BRENMOOR_SIM_NDC, "--link", link, "--state-file", state, "--stop-after", "0"},
                                    {}, "", 30);
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "brenmoor_sim_ndc: --link " + link +
                       ": the name must hold \"ndc-\", by which brenmoor knows an NDC adapter\n");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  EXPECT_FALSE(std::filesystem::exists(state));
}

TEST_F(NdcE2E, InfoCreateQueryAndDestroy) {
  StartNdcServer({"--group", "1:seeded:20-21"});
  auto info = Brenmoor({"hart_group", "info", "-d", Node()});
  EXPECT_EQ(info.exit_status, 0);
  EXPECT_EQ(info.out,
            "Max number of ZVA HART groups: 8\n"
            "Max number of ZVA HARTs in one ZVA HART group: 16\n"
            "Max ZVA HART number available to use: 64\n"
            "Max HART group name length is 15 chars\n");

  auto create = Brenmoor({"hart_group", "create", "-d", Node(), "-n", "HG hello world1", "-r", "2-5,9"});
  EXPECT_EQ(create.exit_status, 0);
  EXPECT_EQ(create.out, "Group created successfully-\n" + GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9}));
  auto overlap = Brenmoor({"hart_group", "create", "-d", Node(), "-n", "other", "-r", "21-22"});
  EXPECT_EQ(overlap.exit_status, 255);
  EXPECT_EQ(overlap.out,
            "There is an overlap of HARTs between the mask given and another existing HART object "
            "(group/partition)\nHART group creation failed.\n");

  auto query = Brenmoor({"hart_group", "query", "-d", Node()});
  EXPECT_EQ(query.exit_status, 0);
  EXPECT_EQ(query.out, "1) " + GroupListing("seeded", 1, {20, 21}) + "\n2) " +
                           GroupListing("HG hello world1", 2, {2, 3, 4, 5, 9}) +
                           "\nIn total there are 2 HART groups configured.\n");
  auto missing = Brenmoor({"hart_group", "query", "-d", Node(), "-g", "3"});
  EXPECT_EQ(missing.exit_status, 255);
  EXPECT_EQ(missing.out, "Unexpected error when querying group id: 3. Error code: 109\nTerminating..\n");

  auto destroy = Brenmoor({"hart_group", "destroy", "-d", Node(), "-g", "1"});
  EXPECT_EQ(destroy.exit_status, 0);
  EXPECT_EQ(destroy.out, "Group with group id: 1, was destroyed successfully\n");
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{2, {"HG hello world1", {2, 3, 4, 5, 9}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// The adapter unplugged after N requests, at points inside every phase of each command
// (the open's probe, the capability read, the group scan, the creations and destructions
// of an apply): each run fails and says that the device was lost. After the last reply it
// received (the N-th, or the one before when the hang-up took the N-th with it), each of
// its handles (the command's and the capability read's) sends at most one request, the one
// that finds the node hung up: no retries, no time-outs.
TEST_F(NdcE2E, AdapterUnpluggedAtAnyPointEndsTheCommandSayingSo) {
  const std::string file = WriteFile("groups.json",
                                     "{\"hart_groups\": [{\"name\": \"a\", \"range\": \"0-3\"},\n"
                                     "                  {\"name\": \"b\", \"range\": \"8,10\"},\n"
                                     "                  {\"name\": \"c\", \"range\": \"20-22\"}]}\n");
  struct Case {
    std::vector<std::string> command;
    std::vector<int> stops;  // requests answered before the unplug
  };
  // Whole runs take about 20 (info), 390 (create), 270 (query) and 690 (apply) requests.
  const Case cases[] = {
      {{"hart_group", "info"}, {3, 12}},
      {{"hart_group", "create", "-n", "late", "-r", "2-5"}, {40, 380}},
      {{"hart_group", "query"}, {150}},
      {{"hart_group", "apply", "-f", file}, {60, 300, 650}},
  };
  for (const Case &c : cases) {
    for (int stop : c.stops) {
      SCOPED_TRACE(c.command[1] + " unplugged after " + std::to_string(stop));
      StartNdcServer({"--group", "1:seeded:40-41", "--stop-after", std::to_string(stop)});
      std::vector<std::string> argv = {BRENMOOR_BIN};
      argv.insert(argv.end(), c.command.begin(), c.command.end());
      argv.insert(argv.end(), {"-d", Node()});
      auto r = test_support::RunInNamespace(Namespace(), argv, {"SSH_TIMEOUT=0", "KIV_PRINT_LOG=0"}, "", 60);
      EXPECT_EQ(r.exit_status, 255) << r.err;
      const size_t replies = Dumps(r.out, "Response packet: ");
      const size_t requests = Dumps(r.out, "Requeset packet: 0x26");
      EXPECT_GE(replies + 1, static_cast<size_t>(stop));
      EXPECT_LE(replies, static_cast<size_t>(stop));
      EXPECT_GE(requests, replies + 1);
      EXPECT_LE(requests, replies + 2);
      EXPECT_THAT(r.out + r.err, HasSubstr("The device was lost: " + Node())) << r.err;
      EXPECT_THAT(r.out, Not(HasSubstr("ICMD not supported")));
      EXPECT_THAT(r.out, Not(HasSubstr("code: 10d")));
      EXPECT_EQ(server_->Stop(), 0);
      server_.reset();
    }
  }
}

}  // namespace
}  // namespace e2e
