// The simulated-adapter server ends on SIGHUP as on SIGTERM and SIGINT: status 0, its
// connection children gone with it, no file added to its directory. One that was started
// with a signal ignored (as under nohup) keeps it ignored and serves on. A connection child
// ends by such a signal alone: the server serves on.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "sim/sim_server_options.h"
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/proc_stat.h"
#include "tests/support/process.h"
#include "wyrcr/tcp.h"

namespace e2e {
namespace server_end_signals_test {

using ServerEndSignalsE2E = BrenmoorE2E;

// Every path below `dir`.
std::set<std::string> FilesBelow(const std::string &dir) {
  std::set<std::string> files;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir)) files.insert(entry.path().string());
  return files;
}

// The processes of process group `group` other than its leader.
std::vector<pid_t> GroupMembers(pid_t group) {
  std::vector<pid_t> members;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(name));
    const std::optional<test_support::ProcStat> stat = test_support::ReadProcStat(pid);
    if (stat && stat->group == group && pid != group) members.push_back(pid);
  }
  return members;
}

TEST_F(ServerEndSignalsE2E, EachStopSignalEndsItAndItsConnectionsWithStatusZero) {
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    StartServer();
    const std::set<std::string> files = FilesBelow(dir_);
    // An open connection: its child serves it until the server ends.
    const int fd = open_cli_connection("127.0.0.1", server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_GT(writes(fd, "V"), 0);
    char reply[64];
    ASSERT_GT(reads(fd, reply, sizeof reply), 0);
    const pid_t server = server_->pid();
    const std::vector<pid_t> children = GroupMembers(server);
    EXPECT_EQ(children.size(), 1u);

    kill(server, signal_number);
    EXPECT_TRUE(test_support::WaitForEnd(server, 60000));
    EXPECT_EQ(server_->Stop(), 0) << "ended by the signal alone";
    server_.reset();
    EXPECT_TRUE(test_support::WaitForEnds(children, 60000)) << "a connection child stays";
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0);
    close(fd);
    EXPECT_EQ(FilesBelow(dir_), files);
  }
  EXPECT_THAT(sim::kServerUsage, ::testing::HasSubstr("until SIGTERM, SIGINT or\nSIGHUP"));
}

// A connection child does not keep the server's handler, which would end the whole group:
// the signal ends that child and its connection only, and the server answers the next one.
TEST_F(ServerEndSignalsE2E, AStopSignalToAConnectionChildEndsThatConnectionOnly) {
  StartServer({"--group", "1:alpha:0-1"});
  const pid_t server = server_->pid();
  for (int signal_number : {SIGHUP, SIGTERM, SIGINT}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    // The children of earlier connections end with them; then the connection opened here,
    // once answered, has the server's one child.
    ASSERT_TRUE(test_support::WaitForEnds(GroupMembers(server), 60000));
    const int fd = open_cli_connection("127.0.0.1", server_->port());
    ASSERT_GE(fd, 0);
    ASSERT_GT(writes(fd, "V"), 0);
    char reply[64];
    ASSERT_GT(reads(fd, reply, sizeof reply), 0);
    const std::vector<pid_t> children = GroupMembers(server);
    ASSERT_EQ(children.size(), 1u);

    kill(children[0], signal_number);
    EXPECT_TRUE(test_support::WaitForEnd(children[0], 60000));
    char byte;
    EXPECT_EQ(read(fd, &byte, 1), 0) << "the connection stays open";
    close(fd);
    const test_support::ProcessResult query = Brenmoor({"hart_group", "query", "-g", "1", "-d", Device()});
    EXPECT_EQ(query.exit_status, 0) << query.out;
    EXPECT_THAT(query.out, ::testing::HasSubstr("HART group name: alpha, with id: 1."));
  }
  // TearDown stops it with SIGTERM and expects status 0.
}

TEST_F(ServerEndSignalsE2E, ASignalIgnoredAtItsStartStaysIgnored) {
  // The server inherits the ignored action, as from nohup; this process keeps its own.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  StartServer({"--group", "1:alpha:0-1"});
  sigaction(SIGHUP, &before, nullptr);

  kill(server_->pid(), SIGHUP);
  // The signal was dropped when sent: the server accepts and serves the next command.
  const test_support::ProcessResult query = Brenmoor({"hart_group", "query", "-g", "1", "-d", Device()});
  EXPECT_EQ(query.exit_status, 0) << query.out;
  EXPECT_THAT(query.out, ::testing::HasSubstr("HART group name: alpha, with id: 1."));
  // TearDown stops it with SIGTERM and expects status 0.
}

}  // namespace server_end_signals_test
}  // namespace e2e
