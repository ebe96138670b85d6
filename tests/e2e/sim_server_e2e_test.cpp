// The simulated-adapter server as a program: it reports its port, serves connections in
// children that end with it, and refuses a bad command line (the other simulators' too).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/process.h"
#include "wyrcr/tcp.h"

namespace e2e {
namespace {

using SimServerE2E = BrenmoorE2E;

TEST_F(SimServerE2E, ConnectionChildrenEndWithTheServer) {
  StartServer();
  int fd = open_cli_connection("127.0.0.1", server_->port());
  ASSERT_GE(fd, 0);
  ASSERT_GT(writes(fd, "V"), 0);
  char reply[64];
  ASSERT_GT(reads(fd, reply, sizeof reply), 0);
  EXPECT_STREQ(reply, "O 1.4");

  // The connection stays open while the server is stopped: its child goes too, so the
  // client sees the end of input.
  EXPECT_EQ(server_->Stop(), 0);
  server_.reset();
  char byte;
  EXPECT_EQ(read(fd, &byte, 1), 0);
  close(fd);
}

// The local addresses (as /proc/net/tcp writes them: "0100007F" is 127.0.0.1) of the TCP
// sockets listening on `port`.
std::vector<std::string> ListeningAddresses(int port) {
  std::vector<std::string> found;
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char wanted[8];
  snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = local.find(':');
    if (state == "0A" && colon != std::string::npos && local.substr(colon) == wanted)
      found.push_back(local.substr(0, colon));
  }
  return found;
}

TEST_F(SimServerE2E, ListensOnLoopbackOnly) {
  StartServer();
  EXPECT_THAT(ListeningAddresses(server_->port()), ::testing::ElementsAre("0100007F"));
}

// Whether process `pid` has ended: gone, or a zombie that nobody has reaped yet.
bool Ended(pid_t pid) {
  const char state = test_support::ProcessState(pid);
  return state == 0 || state == 'Z';
}

TEST_F(SimServerE2E, ServerEndsWithATestProcessThatDiesWithoutStoppingIt) {
  int report_pipe[2];
  ASSERT_EQ(pipe(report_pipe), 0);
  // No other thread runs at this fork (the fork check fails the test otherwise): the child
  // may run the test's C++ as a test process of its own.
  pid_t test = fork();
  ASSERT_GE(test, 0);
  if (test == 0) {
    try {
      SimServerProcess server(dir_, kDefaultLimits);
      const int seen[2] = {server.port(), server.pid()};
      _exit(write(report_pipe[1], seen, sizeof seen) == sizeof seen ? 0 : 1);  // no Stop
    } catch (...) {
      _exit(1);
    }
  }
  close(report_pipe[1]);
  int seen[2] = {0, 0};
  ASSERT_EQ(read(report_pipe[0], seen, sizeof seen), static_cast<ssize_t>(sizeof seen));
  close(report_pipe[0]);
  const int port = seen[0];
  const pid_t server = seen[1];
  int status = 0;
  ASSERT_EQ(waitpid(test, &status, 0), test);
  // The server ends on its own once its test process has gone: its end is waited for as an
  // event (its pid descriptor turns readable); the guard only stops a server that never ends.
  EXPECT_TRUE(test_support::WaitForEnd(server, 120 * 1000)) << "the server outlived its test process";
  ASSERT_TRUE(Ended(server));
  const int fd = open_cli_connection("127.0.0.1", port);
  if (fd >= 0) close(fd);
  EXPECT_LT(fd, 0) << "the server still listens on port " << port;
}

// Each simulator's program refuses a wrong command line with status 2 and a few lines on
// standard error, so that the reason stays in sight: the reason, the usage's synopsis (its
// first line and those that go on with it) and where the rest is; not the whole help. A
// seed the adapter refuses is told in one line.
TEST_F(SimServerE2E, BadCommandLineIsRefused) {
  struct Case {
    const char *program;  // empty: not built here
    std::vector<std::string> args;
    const char *reason;
    size_t synopsis_lines;
  };
  const Case cases[] = {
      {BRENMOOR_SIM_SERVER, {"--harts", "8", "--foo"}, "unknown option --foo", 8},
      {BRENMOOR_SIM_NDC, {"--link", dir_ + "/ndc-0", "--groups"}, "missing value for --groups", 3},
      {BRENMOOR_IB_RESPONDER, {"--journal", dir_ + "/j", "--port-guid"}, "missing value for --port-guid", 2},
      {BRENMOOR_SIM_FUSE, {"--frob", dir_ + "/absent"}, "unknown option --frob", 3},
  };
  for (const Case &c : cases) {
    if (!*c.program) continue;
    const std::string name = std::filesystem::path(c.program).filename();
    SCOPED_TRACE(name);
    std::vector<std::string> argv = {c.program};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = test_support::RunProcess(argv, {}, "", 30);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, ::testing::StartsWith(name + ": " + c.reason + "\nUsage: " + name + " "));
    EXPECT_THAT(r.err, ::testing::EndsWith("\nTry '" + name + " --help' for more.\n"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), static_cast<long>(c.synopsis_lines + 2)) << r.err;
  }

  // A seed the adapter refuses (two groups on HART 3) stops the server before it listens.
  auto seeds = test_support::RunProcess(
      {BRENMOOR_SIM_SERVER, "--group", "1:a:3", "--group", "2:b:3"}, {}, "", 30);
  EXPECT_EQ(seeds.exit_status, 1);
  EXPECT_EQ(seeds.out, "");
  EXPECT_EQ(seeds.err,
            "brenmoor_sim_server: group 2 refused with status 7 (bad parameter: an id, a HART or a name "
            "that the adapter's limits or another seed do not leave free)\n");
}

// The first line names the device as a client opens it, whatever port and device part.
TEST_F(SimServerE2E, FirstLineGivesTheNameAClientOpens) {
  SimServerProcess server(dir_, {"--device", "board7"});
  EXPECT_EQ(server.Output().rfind("Serving " + server.RemoteName("board7") + "\n", 0), 0u) << server.Output();
  auto r = Brenmoor({"hart_group", "info", "-d", server.RemoteName("board7")});
  EXPECT_EQ(r.exit_status, 0) << r.out;
}

TEST_F(SimServerE2E, HelpSaysTheFaultOptions) {
  auto r = test_support::RunProcess({BRENMOOR_SIM_SERVER, "--help"}, {}, "", 30);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out.rfind("Usage: brenmoor_sim_server", 0), 0u);
  for (const char *option : {"--refuse-register ID:STATUS", "--icmd-busy-forever", "--semaphore-held",
                             "--device sim_dev", "--harts 64", "--groups 8"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// A register the server refuses reaches the unmodified binary over the remote road: the
// create fails and the adapter is left as it was.
TEST_F(SimServerE2E, RefusedRegisterFailsTheCommand) {
  StartServer({"--refuse-register", "0xC012:8"});
  auto create = Brenmoor({"hart_group", "create", "-d", Device(), "-n", "web", "-r", "1-3"});
  EXPECT_EQ(create.exit_status, 255) << create.out;
  EXPECT_TRUE(Groups().empty());
  EXPECT_THAT(ProtocolViolations(), ::testing::IsEmpty());
}

// An ICMD semaphore that another party holds for ever: the binary gives up after its tries
// (about six seconds of random waits) and the adapter is left as it was.
TEST_F(SimServerE2E, SemaphoreHeldElsewhereFailsTheCommand) {
  StartServer({"--semaphore-held"});
  auto info = Brenmoor({"hart_group", "info", "-d", Device()});
  EXPECT_EQ(info.exit_status, 255) << info.out;
  EXPECT_TRUE(Groups().empty());
  EXPECT_THAT(ProtocolViolations(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace e2e
