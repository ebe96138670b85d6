// The TCP layer: NUL-ended messages over a socket pair, the client connection and the
// forking listening side.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "wyrcr/tcp.h"

namespace {

class SocketPair : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds_), 0); }
  void TearDown() override {
    if (fds_[0] >= 0) close(fds_[0]);
    if (fds_[1] >= 0) close(fds_[1]);
  }
  void Send(const std::string &bytes) {
    ASSERT_EQ(write(fds_[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  int fds_[2] = {-1, -1};
};

TEST_F(SocketPair, WritesSendsTheTextWithItsNul) {
  EXPECT_EQ(writes(fds_[0], "R 0x000f0014"), 13);
  char got[32] = {};
  ASSERT_EQ(read(fds_[1], got, sizeof got), 13);
  EXPECT_EQ(std::string(got, 13), std::string("R 0x000f0014\0", 13));
  EXPECT_EQ(write_tcp(fds_[0], ""), 1);
}

TEST_F(SocketPair, ReadsTakesOneMessageAtATime) {
  Send(std::string("O 0x5\0\0E\0", 9));
  char buffer[20];
  EXPECT_EQ(tcp_reads(fds_[0], buffer, sizeof buffer), 5);
  EXPECT_STREQ(buffer, "O 0x5");
  EXPECT_EQ(reads(fds_[0], buffer, sizeof buffer), 0);  // an empty message
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(read_tcp(fds_[0], buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "E");
}

// A message longer than the buffer is cut, ended by a NUL, and consumed through its own
// NUL: the next read gets the next message, not the tail of this one.
TEST_F(SocketPair, AnOverLongMessageIsCutAndTheStreamStaysInStep) {
  Send(std::string("O 0x11111111 0x22222222\0O 7\0", 28));
  char buffer[8];
  memset(buffer, 'G', sizeof buffer);
  EXPECT_EQ(tcp_reads(fds_[0], buffer, 6), 5);
  EXPECT_STREQ(buffer, "O 0x1");
  EXPECT_EQ(buffer[6], 'G');
  EXPECT_EQ(tcp_reads(fds_[0], buffer, 6), 3);
  EXPECT_STREQ(buffer, "O 7");
}

// The message is taken up to its NUL and not a byte further, from a socket (read in
// chunks) and from a descriptor that is no socket (read a byte at a time).
TEST_F(SocketPair, NothingPastTheNulIsTaken) {
  Send(std::string("O 0x5\0Finished\0", 15));
  char buffer[20];
  EXPECT_EQ(tcp_reads(fds_[0], buffer, sizeof buffer), 5);
  char rest[32] = {};
  EXPECT_EQ(recv(fds_[0], rest, sizeof rest, MSG_DONTWAIT), 9);
  EXPECT_EQ(std::string(rest, 9), std::string("Finished\0", 9));

  int pipe_ends[2];
  ASSERT_EQ(pipe2(pipe_ends, O_NONBLOCK), 0);
  ASSERT_EQ(write(pipe_ends[1], "E\0O\0", 4), 4);
  EXPECT_EQ(tcp_reads(pipe_ends[0], buffer, sizeof buffer), 1);
  EXPECT_STREQ(buffer, "E");
  EXPECT_EQ(read(pipe_ends[0], rest, sizeof rest), 2);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
}

// A message that runs on without a NUL is given up once 64 KiB past the buffer are
// dropped, rather than read for as long as it comes.
TEST_F(SocketPair, AMessageWithoutItsNulIsGivenUpAfterABoundedLength) {
  const int writer_end = fds_[1];
  std::thread writer([writer_end] {
    const std::string endless(1 << 20, 'x');
    send(writer_end, endless.data(), endless.size(), MSG_NOSIGNAL);  // ends when the reader leaves
    shutdown(writer_end, SHUT_WR);
  });
  char buffer[20];
  errno = 0;
  EXPECT_EQ(tcp_reads(fds_[0], buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EMSGSIZE);
  shutdown(fds_[0], SHUT_RDWR);
  writer.join();
}

TEST_F(SocketPair, EndOfInputEndsTheMessageWithWhatArrived) {
  Send("O 1");
  close(fds_[1]);
  fds_[1] = -1;
  char buffer[20];
  EXPECT_EQ(tcp_reads(fds_[0], buffer, sizeof buffer), 3);
  EXPECT_STREQ(buffer, "O 1");
  EXPECT_EQ(tcp_reads(fds_[0], buffer, sizeof buffer), 0);
  EXPECT_STREQ(buffer, "");
}

TEST_F(SocketPair, ABufferBelowTwoBytesIsRefused) {
  char buffer[2] = {'x', 'x'};
  EXPECT_EQ(tcp_reads(fds_[0], buffer, 1), -1);
  EXPECT_EQ(buffer[0], '\0');
  EXPECT_EQ(tcp_reads(fds_[0], buffer, 0), -1);
}

TEST_F(SocketPair, AReadFailureGivesMinusOne) {
  char buffer[20];
  EXPECT_EQ(tcp_reads(-1, buffer, sizeof buffer), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(TcpClient, AnUnknownHostIsEinval) {
  errno = 0;
  EXPECT_EQ(open_cli_connection("no-such-host.invalid", 1), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST(TcpClient, ARefusedConnectionGivesMinusOne) {
  // A port that was just bound and released has no listener.
  int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length);
  close(probe);
  EXPECT_EQ(open_cli_connection("127.0.0.1", ntohs(address.sin_port)), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
}

TEST(TcpLog, SleepFunctionGoesThroughThePlatformClock) {
  plat_test::RecordSleeps(true);
  sleep_function(1);
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>{1000000});
  plat_test::ResetAll();
}

// Reads one line from `fd` with a time limit; empty when nothing came.
std::string ReadLine(int fd, int timeout_ms) {
  std::string line;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return line;
    char c;
    if (read(fd, &c, 1) != 1) return line;
    line += c;
    if (c == '\n') return line;
  }
}

// The listening side in a process of its own: it asks for any free port and names it in
// its log; each connection is served by a forked child that answers every message with
// the message and the child's process id, so two clients see two different children.
TEST(TcpServer, ForksOneChildPerConnectionAndLogsTheBoundPort) {
  int log_pipe[2];
  ASSERT_EQ(pipe(log_pipe), 0);
  // No other thread runs at this fork (the fork check fails the test otherwise): the child
  // may run the library and the heap.
  pid_t server = fork();
  ASSERT_GE(server, 0);
  if (server == 0) {
    alarm(20);  // never outlive a broken test
    dup2(log_pipe[1], STDOUT_FILENO);
    close(log_pipe[0]);
    set_remote_log(1);
    int connection = open_server_connection(0);
    if (connection < 0) _exit(2);
    char message[64];
    while (read_tcp(connection, message, sizeof message) > 0) {
      std::string reply = std::string(message) + " from " + std::to_string(getpid());
      if (write_tcp(connection, reply.c_str()) < 0) break;
    }
    _exit(0);
  }
  close(log_pipe[1]);
  std::string waiting = ReadLine(log_pipe[0], 5000);
  int port = 0;
  ASSERT_EQ(sscanf(waiting.c_str(), "Waiting for connection on port %d", &port), 1) << waiting;
  ASSERT_GT(port, 0);

  int first = open_cli_connection("127.0.0.1", port);
  ASSERT_GE(first, 0);
  // The parent's next "Waiting" line may come before the child's line or even between its
  // three pieces, which are written one by one: it is taken out before the child's line is
  // looked at.
  const std::string waiting_again = "Waiting for connection on port " + std::to_string(port) + "\n";
  std::string log;
  auto child_line = [&] {
    std::string text = log;
    size_t at = text.find(waiting_again);
    if (at != std::string::npos) text.erase(at, waiting_again.size());
    return text;
  };
  for (int i = 0; i < 3 && child_line().find(", port ") == std::string::npos; ++i) log += ReadLine(log_pipe[0], 5000);
  const std::string accepted = child_line();
  EXPECT_EQ(accepted.rfind("Accepted connection from host \"", 0), 0u) << accepted;
  EXPECT_NE(accepted.find("\"  (127.0.0.1), port "), std::string::npos) << accepted;
  int second = open_cli_connection("127.0.0.1", port);
  ASSERT_GE(second, 0);

  char reply_first[64], reply_second[64];
  ASSERT_GT(writes(first, "V"), 0);
  ASSERT_GT(writes(second, "V"), 0);
  ASSERT_GT(reads(first, reply_first, sizeof reply_first), 0);
  ASSERT_GT(reads(second, reply_second, sizeof reply_second), 0);
  EXPECT_EQ(std::string(reply_first).rfind("V from ", 0), 0u);
  EXPECT_EQ(std::string(reply_second).rfind("V from ", 0), 0u);
  EXPECT_NE(std::string(reply_first), std::string(reply_second));
  EXPECT_NE(std::string(reply_first), "V from " + std::to_string(server));

  close(first);
  close(second);
  kill(server, SIGTERM);
  int status = 0;
  waitpid(server, &status, 0);
  close(log_pipe[0]);
}

}  // namespace
