// brenmoor end to end through a simulated NDC adapter: the unmodified binary opens the
// adapter's node by its name and runs HART-group commands over I2C (ICMD in CR-space mode),
// with the outputs and exit statuses of the loopback runs; an adapter that goes away
// mid-run ends the command with a failure, not a hang.
#include <gmock/gmock.h>

#include <chrono>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;

class NdcE2E : public BrenmoorE2E {
 protected:
  // The simulated adapter with the default limits and `extra` options, behind the node.
  void StartNdcServer(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args = kDefaultLimits;
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<SimServerProcess>(dir_, std::vector<std::string>{BRENMOOR_SIM_NDC, "--link", Node()},
                                                 "Serving ", args);
  }
  std::string Node() const { return dir_ + "/ndc-0"; }
};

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

TEST_F(NdcE2E, AdapterGoneMidRunEndsTheCommand) {
  // Time-outs below and above a second: both must end the run.
  for (const char *timeout : {"250000", "1500000"}) {
    SCOPED_TRACE(timeout);
    StartNdcServer({"--stop-after", "30"});
    auto start = std::chrono::steady_clock::now();
    auto r = test_support::RunInNamespace(
        Namespace(), {BRENMOOR_BIN, "hart_group", "create", "-d", Node(), "-n", "late", "-r", "2"},
        {"SSH_TIMEOUT=0", std::string("NDC_TRANSACTION_TIMEOUT=") + timeout}, "", 60);
    EXPECT_EQ(r.exit_status, 255) << r.out << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(server_->Stop(), 0);
    server_.reset();
  }
}

}  // namespace
}  // namespace e2e
