// End-to-end runs of the real brenmoor binary against the simulated-adapter server over
// loopback: each test starts its own server, runs brenmoor with the server's remote name
// (in a private mount namespace with an empty /etc/kiv and /var/log, so the machine's own
// are neither read nor written) and checks the exit status, the exact output and the
// adapter afterwards.
#ifndef BRENMOOR_TESTS_E2E_E2E_FIXTURE_H
#define BRENMOOR_TESTS_E2E_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/listings.h"
#include "tests/e2e/sim_server_process.h"
#include "tests/support/ns_runner.h"
#include "tests/support/process.h"

namespace e2e {

// The limits every test starts from unless it says otherwise.
const std::vector<std::string> kDefaultLimits = {"--harts", "64", "--groups",
                                                 "8", "--harts-per-group",
                                                 "16", "--partitions",
                                                 "4", "--vhcas-per-partition",
                                                 "8"};

// Four groups an adapter starts with, as server options and as the listings show them.
const std::vector<std::string> kOldGroupSeeds = {"--group", "1:alpha:0-1", "--group", "4:beta:8",
                                                 "--group", "9:gamma:20", "--group", "14:delta:30"};
const std::map<int, GroupSeen> kOldGroups = {
    {1, {"alpha", {0, 1}}}, {4, {"beta", {8}}}, {9, {"gamma", {20}}}, {14, {"delta", {30}}}};

class BrenmoorE2E : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the server with the default limits followed by `extra` options (later ones win).
  void StartServer(const std::vector<std::string> &extra = {});

  std::string Device() const { return server_->RemoteName(); }

  // The namespace every run of the binary gets: an empty /etc/kiv and a tmpfs /var/log.
  test_support::NamespaceSetup Namespace() const;
  // Runs brenmoor with `args`, SSH_TIMEOUT=0, under a time limit; it must print nothing on
  // standard error.
  test_support::ProcessResult Brenmoor(const std::vector<std::string> &args);
  // The same with the device library's trace (KIV_DEBUG) on, which goes to standard error.
  test_support::ProcessResult BrenmoorTraced(const std::vector<std::string> &args);
  // Writes a file into the test's directory; its path.
  std::string WriteFile(const std::string &name, const std::string &content);

  std::map<int, GroupSeen> Groups() const;
  std::map<int, PartitionSeen> Partitions() const;
  std::vector<std::string> ProtocolViolations() const;

  std::string dir_;
  std::unique_ptr<SimServerProcess> server_;
};

// The binary's path as its usage texts show it.
std::string BrenmoorPath();

// A write of the remote library to a lost connection may be told by "Got SIGPIPE..." on a
// line of its own; the tool's own lines are what remains of `out`.
std::string ToolLines(std::string out);

}  // namespace e2e

#endif
