// An apply whose restore can reach nothing: the device changed as the file asked, then the
// road went for good before the final listing (the server's listener killed at the last
// creation, an NDC adapter unplugged after the changes), so the apply fails and its restore
// sends nothing. The report never calls an old group that is gone "may be restored": a
// creation that was never sent is "not restored"; "may" is only for one that was sent.
#include <gmock/gmock.h>
#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/e2e/apply_report.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/server_event_report.h"

namespace e2e {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

const std::vector<std::string> kTwoOldGroupSeeds = {"--group", "1:alpha:0-1", "--group", "4:beta:8"};
const std::map<int, GroupSeen> kTwoOldGroups = {{1, {"alpha", {0, 1}}}, {4, {"beta", {8}}}};
const char kTwoNewGroupsJson[] =
    R"({"hart_groups": [{"name": "new1", "range": "2-3"}, {"name": "new2", "range": "9"}]})";
const FileGroups kTwoNewGroups = {{"new1", {2, 3}}, {"new2", {9}}};

std::string NotRestored(const std::string &name, int old_id) {
  return "HART group \"" + name + "\" (old id: " + std::to_string(old_id) + ") is not restored\n";
}

// Every old group the device no longer holds is named "not restored", none "may be
// restored", and the report agrees with the device.
void ExpectGoneGroupsNotRestored(const std::string &out, const std::map<int, GroupSeen> &device) {
  EXPECT_THAT(out, HasSubstr("Restoring the previous HART groups\n"));
  EXPECT_THAT(out, Not(HasSubstr("may be restored")));
  for (const auto &[id, group] : kTwoOldGroups) {
    bool kept = false;
    for (const auto &[now, seen] : device) kept |= seen.name == group.name && seen.harts == group.harts;
    if (!kept) {
      EXPECT_THAT(out, HasSubstr(NotRestored(group.name, id)));
    }
  }
  ExpectApplyReportMatchesDevice(out, kTwoOldGroups, kTwoNewGroups, device);
}

class RestoreUnreachableE2E : public BrenmoorE2E {};

// The server's listener is killed while the device holds the file's groups, just as the
// final listing connects (at that connection's first request, found by a run of the same
// apply whose server only reports its requests from the last creation on): the listing
// fails, and the apply's own connection, which ends with the listener, is found gone by
// the restore's first access.
TEST_F(RestoreUnreachableE2E, KilledListener) {
  const std::string file = WriteFile("groups.json", kTwoNewGroupsJson);
  auto serve = [&](const std::string &name, const EventPlace &place, const std::string &signal) {
    const std::string dir = dir_ + "/" + name;
    std::filesystem::create_directory(dir);
    auto server = std::make_unique<SimServerProcess>(
        dir, EventServerOptions(kTwoOldGroupSeeds, place, {"--on-event-signal", signal + ":" + dir + "/server.pid"},
                                dir + "/events"));
    EXPECT_TRUE(WritePidFile(dir + "/server.pid", server->pid()));
    return server;
  };

  // The server of the trial run signals itself harmlessly at the apply's last creation.
  long listing_first = 0;
  {
    auto trial = serve("trial", EventPlace::AtSet(0xC012, 4), "CONT");
    test_support::ProcessResult r = Brenmoor({"hart_group", "apply", "-d", trial->RemoteName(), "-f", file});
    ASSERT_EQ(r.exit_status, 0) << r.out;
    const EventReport report = ReadEventReport(dir_ + "/trial/events");
    ASSERT_TRUE(report.happened);
    for (const EventReport::Request &later : report.later) {
      if (later.connection == report.connection) continue;
      listing_first = later.number;
      break;
    }
    ASSERT_GT(listing_first, 0) << "no connection after the apply's";
  }

  server_ = serve("killed", EventPlace::AtRequest(listing_first), "KILL");
  test_support::ProcessResult r = Brenmoor({"hart_group", "apply", "-d", Device(), "-f", file});
  ASSERT_TRUE(ReadEventReport(dir_ + "/killed/events").happened) << r.out;
  EXPECT_EQ(r.exit_status, 255) << r.out;
  const std::string out = ToolLines(r.out);
  EXPECT_THAT(out, HasSubstr("Fatal error when querying new HART groups. Terminating\n"));
  EXPECT_THAT(out, HasSubstr("The connection to the device was lost: " + Device() + "\n"));
  ExpectGoneGroupsNotRestored(out, Groups());
  // The server ended by the event's own SIGKILL.
  EXPECT_EQ(server_->Stop(), 128 + SIGKILL);
  server_.reset();
}

// The NDC adapter goes away after answering 560 requests, after the apply's changes: the
// listing cannot open it, and every restore step finds the device gone.
TEST_F(RestoreUnreachableE2E, NdcAdapterGoneAfterTheChanges) {
  std::optional<std::string> saved_timeout;
  if (const char *timeout = getenv("NDC_TRANSACTION_TIMEOUT")) saved_timeout = timeout;
  setenv("NDC_TRANSACTION_TIMEOUT", "30000000", 1);  // no machine is that slow
  const std::string node = dir_ + "/ndc-0";
  std::vector<std::string> args = kDefaultLimits;
  args.insert(args.end(), kTwoOldGroupSeeds.begin(), kTwoOldGroupSeeds.end());
  server_ = std::make_unique<SimServerProcess>(
      dir_, std::vector<std::string>{BRENMOOR_SIM_NDC, "--link", node, "--blocking-reads", "--stop-after", "560"},
      "Serving ", args);
  const std::string file = WriteFile("groups.json", kTwoNewGroupsJson);

  test_support::ProcessResult r = Brenmoor({"hart_group", "apply", "-d", node, "-f", file});
  if (saved_timeout) setenv("NDC_TRANSACTION_TIMEOUT", saved_timeout->c_str(), 1);
  else unsetenv("NDC_TRANSACTION_TIMEOUT");
  EXPECT_EQ(r.exit_status, 255) << r.out;
  EXPECT_THAT(r.out, HasSubstr("The device was lost: " + node));
  ExpectGoneGroupsNotRestored(ToolLines(r.out), Groups());
}

}  // namespace
}  // namespace e2e
