// brenmoor end to end: help, version, usage, capability info, and the refusals that come
// before or at the opening of the remote device.
#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using CommandLineE2E = BrenmoorE2E;

TEST_F(CommandLineE2E, HelpVersionAndUsage) {
  auto version = Brenmoor({"version", "extra", "words"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "0.0.1\n");

  auto groups = Brenmoor({"hart_group", "help"});
  auto partitions = Brenmoor({"partition", "help"});
  auto all = Brenmoor({"help"});
  EXPECT_EQ(groups.exit_status, 0);
  EXPECT_EQ(partitions.exit_status, 0);
  EXPECT_EQ(all.exit_status, 0);
  EXPECT_EQ(groups.out.rfind("   brenmoor hart_group info --zva_device <device>\n", 0), 0u);
  EXPECT_EQ(partitions.out.rfind("   brenmoor partition info --zva_device <device>\n", 0), 0u);
  // The general text, then the two command texts.
  EXPECT_EQ(all.out.rfind("\n\t brenmoor (ZVA HART management) tool\n", 0), 0u);
  ASSERT_GT(all.out.size(), groups.out.size() + partitions.out.size());
  EXPECT_EQ(all.out.substr(all.out.size() - groups.out.size() - partitions.out.size()),
            groups.out + partitions.out);

  const std::string path = BrenmoorPath();
  auto none = Brenmoor({});
  EXPECT_EQ(none.exit_status, 255);
  EXPECT_EQ(none.out, "Usage:\n    " + path + " {help|version|hart_group|partition}\n\nType \"" +
                          path + " help\" for detailed help\n");
  auto bad = Brenmoor({"hart_group", "frobnicate"});
  EXPECT_EQ(bad.exit_status, 255);
  EXPECT_EQ(bad.out, "Invalid hart_group command name: frobnicate.\nUsage:\n    " + path +
                         " hart_group {help|info|query|create|destroy|apply}\n\nType \"" + path +
                         " hart_group help\" for detailed help\n");
}

TEST_F(CommandLineE2E, RefusedFlagsNeverReachTheDevice) {
  StartServer();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"hart_group", "destroy", "-n", "A", "-g", "3"},
       "ZVA device wasn't provided with -d, terminating tool.\n"},
      {{"partition", "query", "-p", "2"},
       "ZVA device wasn't provided with -d, terminating tool.\n"},
      {{"hart_group", "create", "-d", Device(), "-n", "A", "-r", "1", "-n", "B"},
       "Current command doesn't support name_group option, or flag was already given\n"},
      {{"hart_group", "info", "-d", Device(), "extra"},
       "Wrong command given. Expected MAX 5 arguments, but got 6\n"},
      {{"hart_group", "destroy", "-d", Device(), "-g", "3x"},
       "Group id \"3x\" is invalid, must be an integer\n"},
      {{"partition", "create", "-d", Device(), "-v", "1", "-r", "1;2", "-m", "1"},
       "The -r/--range_harts and -v/--vhca_list arguments only accept digits 0-9, \"-\" and "
       "\",\"\n"},
  };
  for (const Case &c : cases) {
    auto r = Brenmoor(c.args);
    EXPECT_EQ(r.exit_status, 255) << c.args[1];
    EXPECT_EQ(r.out, c.out) << c.args[1];
  }
  EXPECT_TRUE(Groups().empty());
  EXPECT_TRUE(Partitions().empty());
}

TEST_F(CommandLineE2E, InfoShowsTheAdaptersLimits) {
  StartServer({"--harts", "100", "--groups", "10", "--harts-per-group", "20", "--partitions",
               "3", "--vhcas-per-partition", "6"});
  auto groups = Brenmoor({"hart_group", "info", "-d", Device()});
  EXPECT_EQ(groups.exit_status, 0) << groups.err;
  EXPECT_EQ(groups.out,
            "Max number of ZVA HART groups: 10\n"
            "Max number of ZVA HARTs in one ZVA HART group: 20\n"
            "Max ZVA HART number available to use: 100\n"
            "Max HART group name length is 15 chars\n");
  auto partitions = Brenmoor({"partition", "info", "--zva_device=" + Device()});
  EXPECT_EQ(partitions.exit_status, 0) << partitions.err;
  EXPECT_EQ(partitions.out,
            "Max number of ZVA HART partitions: 3\n"
            "Max number of VHCAs associated with a single partition: 6\n"
            "Max number of ZVA HART groups: 10\n"
            "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
            "available to create\n"
            "Max number of ZVA HARTs available to use: 100\n");
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

// POSIXLY_CORRECT would have getopt stop at the command word; the flags are read anyway.
TEST_F(CommandLineE2E, InfoWithPosixlyCorrect) {
  StartServer();
  // Set for brenmoor alone: the namespace runner is a shell script.
  auto r = test_support::RunInNamespace(
      Namespace(), {"env", "POSIXLY_CORRECT=1", BRENMOOR_BIN, "hart_group", "info", "-d", Device()},
      {"SSH_TIMEOUT=0"}, "", 60);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, std::string(kGroupLines));
  EXPECT_EQ(r.err, "");
}

TEST_F(CommandLineE2E, DeviceThatCannotBeOpened) {
  StartServer();
  const std::string wrong = server_->RemoteName("other_dev");
  auto info = Brenmoor({"hart_group", "info", "-d", wrong});
  EXPECT_EQ(info.exit_status, 255);
  EXPECT_EQ(info.out, "Inaccessible/no privileges/invalid device: " + wrong + "\n");

  // Nobody listens any more once the server is gone.
  const std::string gone = Device();
  ASSERT_EQ(server_->Stop(), 0);
  server_.reset();
  auto query = Brenmoor({"hart_group", "query", "-d", gone});
  EXPECT_EQ(query.exit_status, 255);
  EXPECT_EQ(query.out, "Inaccessible/no privileges/invalid device: " + gone + "\n");
}

// A reader that has gone away makes the tool's writes fail with EPIPE; the run still ends
// on its own instead of spinning in the SIGPIPE handler that the remote open installs, and
// fails, saying that its output could not be written. The pipe's reader has ended before
// the run starts (the shell waits for it), so that no write can reach it.
TEST_F(CommandLineE2E, OutputIntoAClosedPipeEndsTheRun) {
  StartServer({"--group", "1:web:1-3"});
  const std::string script = "exec 4> >(:); wait $!; \"$0\" hart_group query -d \"$1\" >&4; echo \"status $?\"";
  auto run = test_support::RunInNamespace(Namespace(), {"bash", "-c", script, BRENMOOR_BIN, Device()},
                                          {"SSH_TIMEOUT=0"}, "", 20);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.out, "status 255\n");
  EXPECT_EQ(run.err,
            "-E- Could not write the output (standard output): Broken pipe\n"
            "-I- The command itself succeeded: only its output was lost\n");
  EXPECT_EQ(Groups().size(), 1u);
}

}  // namespace
}  // namespace e2e
