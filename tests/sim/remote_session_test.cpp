// The simulated adapter's side of the remote protocol: the replies of one session, the
// sharing of one adapter by several connections (also across processes), and the serving
// loop over a socket.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sim/remote_session.h"
#include "sim/shared_device.h"
#include "wyrcr/tcp.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Replies = std::vector<std::string>;

constexpr char kOpen[] = "O 0x00000000 sim_dev";

class RemoteSessionTest : public ::testing::Test {
 protected:
  std::unique_ptr<sim::SharedDevice> shared_ = sim::SharedDevice::Create({}, "");
  sim::RemoteServerOptions options_;

  // A session that has opened the adapter.
  std::unique_ptr<sim::RemoteSession> Opened() {
    auto session = std::make_unique<sim::RemoteSession>(*shared_, options_);
    EXPECT_THAT(session->Handle(kOpen), ElementsAre("O 1"));
    return session;
  }
  uint32_t Peek(uint32_t space, uint32_t address) {
    uint32_t value = 0;
    shared_->Transact([&](sim::AdapterParts &a) { value = a.device.Peek(space, address); });
    return value;
  }
};

TEST_F(RemoteSessionTest, HandshakeVersionOpenAndClose) {
  sim::RemoteSession session(*shared_, options_);
  EXPECT_THAT(session.Handle("V"), ElementsAre("O 1.4"));
  EXPECT_THAT(session.Handle("i 81"), IsEmpty());  // no reply at all
  EXPECT_EQ(session.forced_i2c_secondary(), 81);
  EXPECT_THAT(session.Handle("R 0x000f0014"), ElementsAre("E"));  // not opened yet
  EXPECT_THAT(session.Handle("O 0x00000000 other_dev"), ElementsAre("E"));
  EXPECT_THAT(session.Handle("O 0x00000000 sim_dev "), ElementsAre("E"));
  EXPECT_THAT(session.Handle("O 0x00000002 sim_dev"), ElementsAre("O 1"));
  char hw_id_word[16];
  snprintf(hw_id_word, sizeof hw_id_word, "O 0x%08x", unsigned{sim::kSimulatedHwId});
  EXPECT_THAT(session.Handle("R 0x000f0014"), ElementsAre(hw_id_word));
  EXPECT_THAT(session.Handle("P"), ElementsAre("O"));
  EXPECT_FALSE(session.closed());
  EXPECT_THAT(session.Handle("C"), ElementsAre("O"));
  EXPECT_TRUE(session.closed());
}

TEST_F(RemoteSessionTest, RepliesToWordsBlocksAndMalformedRequests) {
  auto s = Opened();
  struct Case {
    const char *request;
    const char *reply;
  } cases[] = {
      {"W 0x00000100 0x11223344", "O"},
      {"W 0x00000104 0x55667788", "O"},
      {"R 0x00000100", "O 0x11223344"},
      // "B" answers exactly ceil(length / 4) numbers.
      {"B 0x00000100 0x00000001", "O 0x11223344"},
      {"B 0x00000100 0x00000004", "O 0x11223344"},
      {"B 0x00000100 0x00000005", "O 0x11223344 0x55667788"},
      {"B 0x00000100 0x0000000c", "O 0x11223344 0x55667788 0x00000000"},
      {"B 0x00000100 0x00000000", "E"},
      {"B 0x00000100 0x00000201", "E"},  // more than a reply holds
      {"B 0x00000102 0x00000004", "E"},  // not word-aligned
      {"W 0x00000101 0x1", "E"},
      // Stray blanks, signs, missing or extra words, junk in numbers.
      {"R  0x00000100", "E"},
      {"R 0x00000100 ", "E"},
      {"R -4", "E"},
      {"R", "E"},
      {"R 0x1g", "E"},
      {"R 0x100000000", "E"},
      {"W 0x00000100", "E"},
      {"B 0x00000100 0x4 0x4", "E"},
      {"", "E"},
      {"Z", "E"},
      {"x 0x00000000 0x00000004", "E"},  // no cables on this adapter
      {"X 0x00000000 0x00000001 0xab", "E"},
  };
  for (const Case &c : cases)
    EXPECT_THAT(s->Handle(c.request), ElementsAre(c.reply)) << c.request;
  EXPECT_EQ(Peek(sim::kSpaceCr, 0x100), 0x11223344u);
}

TEST_F(RemoteSessionTest, BlockWriteTakesWholeWordsThenTheTailFromItsLastByte) {
  auto s = Opened();
  ASSERT_THAT(s->Handle("W 0x00000208 0xaabbccdd"), ElementsAre("O"));
  EXPECT_THAT(s->Handle("U 0x00000200 0x0000000b 0x01020304 0x05060708 0x332211"),
              ElementsAre("O"));
  EXPECT_EQ(Peek(sim::kSpaceCr, 0x200), 0x01020304u);
  EXPECT_EQ(Peek(sim::kSpaceCr, 0x204), 0x05060708u);
  // Tail bytes 11, 22, 33 (first to last) over the word's lowest three bytes.
  EXPECT_EQ(Peek(sim::kSpaceCr, 0x208), 0xaa332211u);

  // Refused blocks change nothing.
  for (const char *bad : {"U 0x00000200 0x00000008 0x1", "U 0x00000200 0x00000004 0x1 0x2",
                          "U 0x00000200 0x00000006 0x1 0x22", "U 0x00000200 0x00000006 0x1 2233",
                          "U 0x00000202 0x00000004 0x1", "U 0x00000200 0x00000000"})
    EXPECT_THAT(s->Handle(bad), ElementsAre("E")) << bad;
  EXPECT_EQ(Peek(sim::kSpaceCr, 0x200), 0x01020304u);
}

TEST_F(RemoteSessionTest, AddressSpaceIsKeptPerConnection) {
  auto first = Opened();
  auto second = Opened();
  EXPECT_THAT(first->Handle("A 0x9"), ElementsAre("E"));  // the adapter has no space 9
  EXPECT_THAT(first->Handle("A 0x3"), ElementsAre("O"));
  EXPECT_EQ(first->address_space(), sim::kSpaceIcmd);
  EXPECT_EQ(second->address_space(), sim::kSpaceCr);
  // The largest ICMD command size lives at 0x1000 of space 3 only.
  EXPECT_THAT(first->Handle("R 0x00001000"), ElementsAre("O 0x00000340"));
  EXPECT_THAT(second->Handle("R 0x00001000"), ElementsAre("O 0x00000000"));
}

TEST_F(RemoteSessionTest, ConnectionsShareOneIcmdSemaphore) {
  auto first = Opened();
  auto second = Opened();
  ASSERT_THAT(first->Handle("A 0xa"), ElementsAre("O"));
  ASSERT_THAT(second->Handle("A 0xa"), ElementsAre("O"));
  EXPECT_THAT(first->Handle("W 0x00000000 0x00001111"), ElementsAre("O"));
  EXPECT_THAT(second->Handle("W 0x00000000 0x00002222"), ElementsAre("O"));
  // The second party reads the first one's ticket back: it did not get the semaphore.
  EXPECT_THAT(second->Handle("R 0x00000000"), ElementsAre("O 0x00001111"));
  EXPECT_THAT(first->Handle("W 0x00000000 0x00000000"), ElementsAre("O"));
  EXPECT_THAT(second->Handle("W 0x00000000 0x00002222"), ElementsAre("O"));
  EXPECT_THAT(second->Handle("R 0x00000000"), ElementsAre("O 0x00002222"));
}

TEST_F(RemoteSessionTest, I2cMemoryScanAndCablesTool) {
  auto s = Opened();
  EXPECT_THAT(s->Handle("S"), ElementsAre("O 80"));
  EXPECT_THAT(s->Handle("w 1 0x50 0x3 0x10 a1b2c3"), ElementsAre("O"));
  EXPECT_THAT(s->Handle("r 1 0x50 0x4 0xf"), ElementsAre("O 4 00a1b2c3"));
  for (const char *bad : {"r 1 0x51 0x1 0x0", "r 1 0x50 0x41 0x0", "r 1 0x50 0x2 0xff",
                          "w 1 0x50 0x2 0x0 a1", "w 1 0x50 0x1 0x0 zz", "r 5 0x50 0x1 0x0"})
    EXPECT_THAT(s->Handle(bad), ElementsAre("E")) << bad;
  EXPECT_THAT(s->Handle("q show_all f data"),
              ElementsAre("-E- The simulated adapter has no cables\n", "Finished"));
  EXPECT_THAT(s->Handle("q show_all f"),
              ElementsAre("-E- The simulated adapter has no cables\n", "Finished"));
}

// Serves one end of a socket pair in a child process; returns its pid.
pid_t ServeInChild(sim::SharedDevice &shared, int fd, int other,
                   const sim::RemoteServerOptions &options = {}) {
  // No test that calls it runs another thread (the fork check fails it otherwise): the
  // child may run the server's C++.
  pid_t pid = fork();
  if (pid == 0) {
    close(other);
    int rc = sim::ServeRemoteConnection(fd, shared, options);
    _exit(rc < 0 ? 3 : rc);
  }
  close(fd);
  return pid;
}

std::string Ask(int fd, const std::string &request) {
  EXPECT_GT(writes(fd, request.c_str()), 0);
  char reply[2048];
  EXPECT_GE(reads(fd, reply, sizeof reply), 0);
  return reply;
}

int ExitCode(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RemoteConnections, ForkedConnectionsSeeOneAdapterAndEndCleanly) {
  auto shared = sim::SharedDevice::Create({}, "");
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  pid_t first = ServeInChild(*shared, a[0], a[1]);
  pid_t second = ServeInChild(*shared, b[0], b[1]);

  EXPECT_EQ(Ask(a[1], kOpen), "O 1");
  EXPECT_EQ(Ask(b[1], kOpen), "O 1");
  EXPECT_EQ(Ask(a[1], "W 0x00000040 0x0badcafe"), "O");
  EXPECT_EQ(Ask(b[1], "R 0x00000040"), "O 0x0badcafe");
  // A request longer than the server takes is refused whole, and the next one is answered
  // in step.
  EXPECT_EQ(Ask(b[1], "W 0x00000040 0x1" + std::string(sim::kRemoteRequestBytes, ' ')), "E");
  EXPECT_EQ(Ask(b[1], "R 0x00000040"), "O 0x0badcafe");
  // "i" gets no reply: the next reply is the next request's.
  ASSERT_GT(writes(a[1], "i 80"), 0);
  EXPECT_EQ(Ask(a[1], "V"), "O 1.4");

  EXPECT_EQ(Ask(a[1], "C"), "O");
  EXPECT_EQ(ExitCode(first), 0);
  close(b[1]);  // end of input
  EXPECT_EQ(ExitCode(second), 1);
  close(a[1]);

  uint32_t value = 0;
  shared->Transact([&](sim::AdapterParts &p) { value = p.device.Peek(sim::kSpaceCr, 0x40); });
  EXPECT_EQ(value, 0x0badcafeu);
}

// The drop-after fault cuts the first connection that has that many requests answered,
// right after its last reply, and no other connection after it.
TEST(RemoteConnections, DropAfterCutsOneConnectionOnce) {
  auto shared = sim::SharedDevice::Create({}, "");
  sim::RemoteServerOptions options;
  options.drop_after = 2;
  options.counters = sim::MapServerCounters();
  ASSERT_NE(options.counters, nullptr);
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  pid_t first = ServeInChild(*shared, a[0], a[1], options);
  EXPECT_EQ(Ask(a[1], "V"), "O 1.4");
  EXPECT_EQ(Ask(a[1], kOpen), "O 1");
  EXPECT_EQ(ExitCode(first), 2);
  char byte;
  EXPECT_EQ(read(a[1], &byte, 1), 0) << "the connection is cut";
  close(a[1]);

  pid_t second = ServeInChild(*shared, b[0], b[1], options);
  EXPECT_EQ(Ask(b[1], "V"), "O 1.4");
  EXPECT_EQ(Ask(b[1], kOpen), "O 1");
  EXPECT_EQ(Ask(b[1], "R 0x00000040"), "O 0x00000000");
  EXPECT_EQ(Ask(b[1], "C"), "O");
  EXPECT_EQ(ExitCode(second), 0);
  close(b[1]);
  sim::UnmapServerCounters(options.counters);
}

// An event at the server's third request, counted over two connections: that request is
// carried out but not answered, its connection is cut, and the report names it and every
// request after it, with the connection each came on.
TEST(RemoteConnections, EventAtARequestOfTheServerCutsAndReports) {
  char dir[] = "/tmp/brenmoor-events-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string report = std::string(dir) + "/events";
  auto shared = sim::SharedDevice::Create({}, "");
  sim::RemoteServerOptions options;
  options.events.at_request = 3;
  options.events.cut = true;
  options.events.report = report;
  options.counters = sim::MapServerCounters();
  ASSERT_NE(options.counters, nullptr);
  int a[2], b[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, a), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, b), 0);
  // The second connection is served once the first has answered: connections are
  // numbered in the order they begin.
  pid_t first = ServeInChild(*shared, a[0], a[1], options);
  EXPECT_EQ(Ask(a[1], kOpen), "O 1");
  pid_t second = ServeInChild(*shared, b[0], b[1], options);
  EXPECT_EQ(Ask(b[1], kOpen), "O 1");
  ASSERT_GT(writes(a[1], "W 0x00000040 0x0badcafe"), 0);
  char byte;
  EXPECT_EQ(read(a[1], &byte, 1), 0) << "the event's request is not answered";
  close(a[1]);
  EXPECT_EQ(ExitCode(first), 2);
  EXPECT_EQ(Ask(b[1], "R 0x00000040"), "O 0x0badcafe") << "the event's request was carried out";
  EXPECT_EQ(Ask(b[1], "C"), "O");
  EXPECT_EQ(ExitCode(second), 0);
  close(b[1]);

  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "event request 3 connection 1 cut\n"
            "request 4 connection 2\n"
            "request 5 connection 2\n");
  sim::UnmapServerCounters(options.counters);
  std::filesystem::remove_all(dir);
}

TEST(SharedDeviceFile, AnotherProcessAttachesToTheStateFile) {
  char dir[] = "/tmp/brenmoor-shared-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/state";
  {
    auto shared = sim::SharedDevice::Create(sim::ZvaLimits{32, 6, 8, 2, 4}, path,
                                            [](sim::AdapterParts &a) {
                                              a.zva.SeedGroup({3, sim::MakeGroupName("g"),
                                                               sim::MakeHartMask({1, 2})});
                                            });
    // No other thread runs here (the fork check fails the test otherwise).
    pid_t pid = fork();
    if (pid == 0) {
      auto attached = sim::SharedDevice::Attach(path);
      bool seen = false;
      attached->Transact([&](sim::AdapterParts &a) {
        seen = a.zva.Groups().count(3) && a.zva.limits().group_budget == 6;
        a.zva.SeedGroup({4, sim::MakeGroupName("h"), sim::MakeHartMask({7})});
      });
      _exit(seen ? 0 : 1);
    }
    EXPECT_EQ(ExitCode(pid), 0);
    size_t groups = 0;
    shared->Transact([&](sim::AdapterParts &a) { groups = a.zva.Groups().size(); });
    EXPECT_EQ(groups, 2u);
  }
  EXPECT_THROW(sim::SharedDevice::Attach(std::string(dir) + "/none"), std::runtime_error);
  unlink(path.c_str());
  rmdir(dir);
}

}  // namespace
