// An apply started with a stop signal ignored (nohup ignores SIGHUP; a shell without job
// control ignores SIGINT for a command run in the background) and sent that signal while it
// changes the device, at the 2nd SET of the HART-group register as the server's own event
// places it: the signal stays ignored, so the apply neither stops nor puts the old groups
// back, and ends with status 0 with exactly the file's groups on the device. A signal that
// is not ignored still interrupts it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

#include <filesystem>

#include "tests/e2e/apply_report.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/running_brenmoor.h"
#include "tests/e2e/server_event_report.h"
#include "tests/e2e/sim_server_process.h"

namespace e2e {
namespace ignored_signal_test {

constexpr int kGroupRegister = 0xC012;

struct SignalCase {
  int ignored;  // ignored from the start of the run
  int sent;     // sent at the 2nd SET
};

struct SignalledApply {
  int status = 0;
  std::string out;
  EventReport report;
  std::map<int, GroupSeen> groups;
};

class IgnoredSignalE2E : public BrenmoorE2E {
 protected:
  SignalledApply Run(const SignalCase &c, const std::string &name) {
    SignalledApply r;
    const std::string dir = dir_ + "/" + name;
    std::filesystem::create_directory(dir);
    const std::string pid_file = dir + "/brenmoor.pid", report = dir + "/events";
    SimServerProcess server(dir, EventServerOptions(kThreeOldGroupSeeds, EventPlace::AtSet(kGroupRegister, 2),
                                                    {"--on-event-signal", std::to_string(c.sent) + ":" + pid_file},
                                                    report));
    const std::string file = WriteFile(name + ".json", kFiveGroupsJson);
    Running run = Start({"hart_group", "apply", "-f", file, "-d", server.RemoteName()}, {c.ignored});
    EXPECT_GT(run.pid, 0);
    if (run.pid <= 0) return r;
    EXPECT_TRUE(WritePidFile(pid_file, run.pid));
    r.out = ReadToEnd(run.out);
    close(run.out);
    waitpid(run.pid, &r.status, 0);
    r.report = ReadEventReport(report);
    server.Inspect([&](sim::AdapterParts &a) { r.groups = GroupsOf(a.zva); });
    return r;
  }
};

std::map<int, GroupSeen> Applied() {
  std::map<int, GroupSeen> applied;
  for (size_t k = 0; k < kFiveFileGroups.size(); ++k)
    applied[static_cast<int>(k) + 1] = {kFiveFileGroups[k].first, kFiveFileGroups[k].second};
  return applied;
}

TEST_F(IgnoredSignalE2E, AnIgnoredSignalLeavesTheApplyToEndAsAsked) {
  for (const SignalCase &c : {SignalCase{SIGHUP, SIGHUP}, SignalCase{SIGINT, SIGINT}}) {
    SCOPED_TRACE("signal " + std::to_string(c.sent) + " ignored");
    const SignalledApply r = Run(c, "ignored_" + std::to_string(c.sent));
    EXPECT_TRUE(r.report.happened) << "the run ended before the event\n"
                                   << r.out;
    EXPECT_THAT(r.report.actions, ::testing::StartsWith("signal " + std::to_string(c.sent) + " pid "));
    EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << "status " << r.status << "\n"
                                                                   << r.out;
    EXPECT_EQ(r.out.find("Interrupted"), std::string::npos) << r.out;
    EXPECT_THAT(r.out, ::testing::HasSubstr("In total there are 5 HART groups configured.\n"));
    EXPECT_EQ(r.groups, Applied()) << r.out;
  }
}

// Only the ignored signal is left alone: another one still stops the change, puts the old
// groups back and ends the run by it.
TEST_F(IgnoredSignalE2E, ASignalNotIgnoredStillInterrupts) {
  const SignalledApply r = Run({SIGHUP, SIGINT}, "int_with_hup_ignored");
  EXPECT_TRUE(r.report.happened) << r.out;
  EXPECT_TRUE(WIFSIGNALED(r.status) && WTERMSIG(r.status) == SIGINT) << "status " << r.status << "\n"
                                                                     << r.out;
  EXPECT_THAT(r.out, ::testing::HasSubstr("Interrupted: the apply stops and puts the previous HART groups back\n"));
  std::map<std::string, std::vector<int>> held, before;
  for (const auto &[id, g] : r.groups) held[g.name] = g.harts;
  for (const auto &[id, g] : kThreeOldGroups) before[g.name] = g.harts;
  EXPECT_EQ(held, before) << r.out;
}

}  // namespace ignored_signal_test
}  // namespace e2e
