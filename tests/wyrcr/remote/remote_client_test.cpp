// The remote client against a scripted server on loopback: the open handshake and its
// version gates, the exact request of every access, malformed and over-long replies, bad
// names and the choice between ssh and TCP.
#include <errno.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "tests/wyrcr/remote/scripted_peer.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_remote.h"

namespace {

using remote_test::kSilent;
using remote_test::Reply;
using remote_test::ScriptedPeer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr const char *kDevice = "@dev@zun@wyr4129_pciconf0";
constexpr const char *kOpenRequest = "O 0x00000001 /dev/zun/wyr4129_pciconf0";

class RemoteClientTest : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    plat_test::SetUid(0);
    plat_test::RecordSleeps(true);
    setenv("SSH_TIMEOUT", "0", 1);
    unsetenv("WYRCR_REMOTE_WARN");
  }
  void TearDown() override {
    unsetenv("SSH_TIMEOUT");
    unsetenv("WYRCR_REMOTE_WARN");
    HandleTest::TearDown();
  }

  // The handshake of a 1.4 server with the VSEC flag 1, then `replies`, then the close.
  static std::vector<Reply> Script(std::vector<Reply> replies) {
    std::vector<Reply> script = {"O 1.4", "O 1"};
    script.insert(script.end(), replies.begin(), replies.end());
    script.push_back("O");
    return script;
  }
  // Opens through `peer` (a real wait for a reply is cut short) and reads a word, which
  // must fail with EIO: the waits recorded during that read.
  static std::vector<uint64_t> SleepsOfAFailedRead(ScriptedPeer &peer, mfile **h) {
    plat_test::SetRealWaitCap(100000);
    *h = mopend(peer.Name(kDevice).c_str(), 1);
    if (!*h) return {};
    plat_test::ClearSleeps();
    uint32_t word = 0;
    errno = 0;
    EXPECT_EQ(mread4(*h, 0x10, &word), -1);
    EXPECT_EQ(errno, EIO);
    return plat_test::Sleeps();
  }
  // The requests after the handshake and before the close.
  static std::vector<std::string> Middle(const std::vector<std::string> &requests) {
    if (requests.size() < 3) return {};
    return {requests.begin() + 2, requests.end() - 1};
  }
};

// -- The open handshake and the version gates ------------------------------------------

TEST_F(RemoteClientTest, VersionMatrix) {
  setenv("WYRCR_REMOTE_WARN", "1", 1);
  struct Case {
    const char *version_reply;
    bool opens;
    int major, minor;
    bool blocks;         // "B" in one request, else word by word
    bool address_space;  // "A" is sent
    int vsec;
    const char *stderr_text;
  };
  const std::string warn13 =
      "-W- The ZUN remote version 1.3 is older than local client version 1.4. Some features may not work.\n";
  const std::string warn11 =
      "-W- The ZUN remote version 1.1 is older than local client version 1.4. Some features may not work.\n";
  const std::string warn10 =
      "-W- The ZUN remote version 1.0 is older than local client version 1.4. Some features may not work.\n";
  const std::string err20 =
      "-E- The ZUN remote version mismatch: Remote Server: 2.0, Local Client: 1.4. Please install a newer KIV.\n";
  const Case cases[] = {
      {"O 1.4", true, 1, 4, true, true, 1, ""},
      {"O 1.3", true, 1, 3, true, false, 0, warn13.c_str()},
      {"O 1.1", true, 1, 1, false, false, 0, warn11.c_str()},
      {"O 2.0", false, 2, 0, false, false, 0, err20.c_str()},
      {"E", true, 1, 0, false, false, 0, warn10.c_str()},
      {"", true, 0, 0, false, false, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version_reply);
    std::vector<Reply> script = {c.version_reply, "O 1"};
    std::vector<std::string> expected = {"V", kOpenRequest};
    if (c.blocks) {
      script.push_back("O 0x11 0x22");
      expected.push_back("B 0x00000100 0x00000008");
    } else {
      script.insert(script.end(), {"O 0x11", "O 0x22"});
      expected.insert(expected.end(), {"R 0x00000100", "R 0x00000104"});
    }
    if (c.address_space) {
      script.push_back("O");
      expected.push_back("A 0x3");
    }
    script.push_back("O");
    expected.push_back("C");
    ScriptedPeer peer(script);

    testing::internal::CaptureStderr();
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, c.stderr_text);
    if (!c.opens) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(errno, EPROTONOSUPPORT);
      EXPECT_THAT(peer.Requests(), ElementsAre("V"));
      continue;
    }
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->is_remote, 1);
    EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_REMOTE));
    EXPECT_EQ(h->dev_flags, static_cast<uint32_t>(MDEVS_REMOTE));
    EXPECT_EQ(h->remote_major, c.major);
    EXPECT_EQ(h->remote_minor, c.minor);
    EXPECT_EQ(h->vsec_supported, c.vsec);
    EXPECT_EQ(h->device, nullptr);
    uint32_t words[2] = {};
    EXPECT_EQ(mread4_block(h, 0x100, words, 8), 8);
    EXPECT_EQ(words[0], 0x11u);
    EXPECT_EQ(words[1], 0x22u);
    EXPECT_EQ(mset_addr_space(h, 3), c.address_space ? 0 : -1);
    EXPECT_EQ(mclose(h), 0);
    EXPECT_THAT(peer.Requests(), ElementsAreArray(expected));
  }
}

TEST_F(RemoteClientTest, ForcedSecondaryAndAddressFormTravelInTheHandshake) {
  set_force_i2c_address(0x48);
  ScriptedPeer peer({"O 1.4", kSilent, "O 0", "O"});
  mfile *h = mopend(peer.Name("@dev@zun@x").c_str(), 2);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->i2c_addr_type, 2u);
  EXPECT_EQ(h->vsec_supported, 0);
  EXPECT_EQ(mclose(h), 0);
  EXPECT_THAT(peer.Requests(), ElementsAre("V", "i 72", "O 0x00000002 /dev/zun/x", "C"));
}

TEST_F(RemoteClientTest, FailedHandshakesLeaveNothingOpen) {
  const std::vector<std::vector<Reply>> scripts = {
      {"O 1.4", "E"},  // the server refuses the device
      {"O 1.4", ""},   // an empty reply
      {"O 1.4"},       // the connection ends before the open reply
      {"O 2.4"},       // another major version
  };
  const int before = handle_test::OpenDescriptors();
  for (const auto &script : scripts) {
    {
      ScriptedPeer peer(script);
      testing::internal::CaptureStderr();
      errno = 0;
      EXPECT_EQ(mopend(peer.Name(kDevice).c_str(), 1), nullptr);
      testing::internal::GetCapturedStderr();
      EXPECT_TRUE(errno == ENOENT || errno == EPROTONOSUPPORT) << errno;
    }
    EXPECT_EQ(handle_test::OpenDescriptors(), before);
  }
}

// A server that resets the connection during the handshake fails the open. The first
// remote open of a process runs before any SIGPIPE handler is installed, so the signal of
// the write after the reset must not end the process; the open leaves the signal's
// disposition as it found it. The child is forked before the peer's thread starts, so that
// it may run the library: it learns the peer's name through a pipe.
TEST_F(RemoteClientTest, AResetDuringTheHandshakeFailsTheOpenWithoutEndingTheProcess) {
  int name_pipe[2];
  ASSERT_EQ(pipe(name_pipe), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(name_pipe[1]);
    char name[PATH_MAX] = {};
    size_t length = 0;
    ssize_t n = 0;
    while (length + 1 < sizeof name && (n = read(name_pipe[0], name + length, sizeof name - 1 - length)) > 0)
      length += static_cast<size_t>(n);
    signal(SIGPIPE, SIG_DFL);
    mfile *h = mopend(name, 1);
    struct sigaction after {};
    sigaction(SIGPIPE, nullptr, &after);
    _exit(h != nullptr ? 1 : after.sa_handler != SIG_DFL ? 2
                                                         : 0);
  }
  close(name_pipe[0]);
  ScriptedPeer peer({}, /*reset_at_end=*/true);
  const std::string name = peer.Name(kDevice);
  EXPECT_EQ(write(name_pipe[1], name.c_str(), name.size()), static_cast<ssize_t>(name.size()));
  close(name_pipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(WIFSIGNALED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_THAT(peer.Requests(), ElementsAre("V"));
}

TEST_F(RemoteClientTest, BadNamesFailWithEinvalBeforeAnyConnection) {
  ScriptedPeer peer({});
  const std::string port = std::to_string(peer.port());
  const std::string names[] = {
      "127.0.0.1:" + port,                               // no ','
      "127.0.0.1:" + port + "x,dev",                     // the port is not a number
      "127.0.0.1:0,dev",                                 // no port 0
      "127.0.0.1:+" + port + ",dev",                     // a sign or a blank is not
      "127.0.0.1: " + port + ",dev",                     // part of the port
      "127.0.0.1:" + port + "," + std::string(37, 'd'),  // too long for the open request
  };
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(mopend(name.c_str(), 1), nullptr);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_FALSE(peer.ConnectionAttempted());
}

// A device part the server does not serve fails the open; the trace says so, with the
// server's answer, where the tool can only say the device is inaccessible.
TEST_F(RemoteClientTest, AnOpenTheServerRefusesIsTracedWithItsAnswer) {
  icmd_test::ScopedEnv env;
  env.Set("KIV_DEBUG", "1");
  ScriptedPeer peer({"O 1.4", "E no such device"});
  testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_EQ(mopend(peer.Name("other").c_str(), 1), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("-D- The server did not open device \"other\": it answered \"E no "
                                   "such device\"\n"));
}

TEST_F(RemoteClientTest, TheLongestDevicePartThatFitsIsSentWhole) {
  const std::string device(WYRCR_REMOTE_DEVICE_MAX, 'd');
  ScriptedPeer peer({"O 1.4", "O 0", "O"});
  mfile *h = mopend(peer.Name(device).c_str(), 1);
  ASSERT_NE(h, nullptr);
  mclose(h);
  EXPECT_EQ(peer.Requests().at(1), "O 0x00000001 " + device);
}

TEST_F(RemoteClientTest, SshIsTriedUnlessTheTimeoutIsZero) {
  // SSH_TIMEOUT=0 goes straight to TCP: no plug-in, no pause.
  {
    ScriptedPeer peer({"O 1.4", "O 0", "O"});
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->use_ssh, 0);
    EXPECT_EQ(h->ssh_dl_ctx, nullptr);
    mclose(h);
    EXPECT_TRUE(plat_test::Sleeps().empty());
  }
  // Unset, or not a number, the client wants the ssh plug-in, which is not installed.
  for (const char *value : {static_cast<const char *>(nullptr), "5x"}) {
    if (value)
      setenv("SSH_TIMEOUT", value, 1);
    else
      unsetenv("SSH_TIMEOUT");
    ScriptedPeer peer({"O 1.4", "O 0", "O"});
    errno = 0;
    EXPECT_EQ(mopend(peer.Name(kDevice).c_str(), 1), nullptr);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_FALSE(peer.ConnectionAttempted());
  }
}

// With the ssh plug-in installed: a connection it makes carries the protocol, a refusal
// fails the open without TCP, and ssh being unavailable falls back to TCP after a pause.
TEST_F(RemoteClientTest, SshPluginConnectsRefusesOrFallsBackToTcp) {
  unsetenv("SSH_TIMEOUT");
  plugin_test::PluginEnvironment plugin_variables;
  plugin_test::Install(tree_, plugin_test::kTunnelrigPath, BRENMOOR_STANDIN_TUNNELRIG);
  {
    ScriptedPeer peer({"O 1.4", "O 0", "O 0x1234", "O"});
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->use_ssh, 1);
    EXPECT_NE(h->ssh_dl_ctx, nullptr);
    uint32_t value = 0;
    EXPECT_EQ(mread4(h, 0x10, &value), 4);
    EXPECT_EQ(value, 0x1234u);
    EXPECT_EQ(mclose(h), 0);
    EXPECT_THAT(peer.Requests(), ElementsAre("V", kOpenRequest, "R 0x00000010", "C"));
    EXPECT_TRUE(plat_test::Sleeps().empty());
  }
  {
    setenv("TUNNELRIG_STANDIN", "refuse", 1);
    ScriptedPeer peer({"O 1.4", "O 0", "O"});
    EXPECT_EQ(mopend(peer.Name(kDevice).c_str(), 1), nullptr);
    EXPECT_FALSE(peer.ConnectionAttempted());
  }
  {
    setenv("TUNNELRIG_STANDIN", "unavailable", 1);
    ScriptedPeer peer({"O 1.4", "O 0", "O"});
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->use_ssh, 0);
    EXPECT_GE(h->remote_sock, 0);
    EXPECT_EQ(mclose(h), 0);
    EXPECT_THAT(peer.Requests(), ElementsAre("V", kOpenRequest, "C"));
    EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>{1000000});
  }
}

TEST_F(RemoteClientTest, SshTimeoutIsReadWithBaseDetection) {
  const struct {
    const char *value;
    int expected;
  } cases[] = {
      {nullptr, -1}, {"0", 0}, {"0x10", 16}, {"010", 8}, {"12s", -1}, {"-5", -5}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
      // Out of the int's range: no time-out, where cutting it to 32 bits would give one.
      {"4294967296", -1},
      {"2147483648", -1},
      {"-2147483649", -1},
      {"99999999999999999999", -1}};
  for (const auto &c : cases) {
    if (c.value)
      setenv("SSH_TIMEOUT", c.value, 1);
    else
      unsetenv("SSH_TIMEOUT");
    EXPECT_EQ(get_ssh_timeout_env_variable(), c.expected) << (c.value ? c.value : "unset");
  }
}

// -- Exact request texts -------------------------------------------------------------

TEST_F(RemoteClientTest, EveryAccessSendsItsExactRequest) {
  ScriptedPeer peer(Script({
      "O 0x1234abcd",  // R
      "O",             // W
      "O 0x1 2",       // B
      "O",             // U
      "O",             // A
      "O 2 7f80",      // r
      "O",             // w
      "O 0x50 81 3",   // S
      "O 1.4",
      "O",                                      // V and P of the path swap
      "O 0x0a0b0c0d",                           // x
      "O",                                      // X
      std::string("line one\n\0Finished", 18),  // a cables-tool command: two replies
      "Finished",
  }));
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);

  uint32_t word = 0;
  EXPECT_EQ(mread4(h, 0xf0014, &word), 4);
  EXPECT_EQ(word, 0x1234abcdu);
  EXPECT_EQ(mwrite4(h, 0x10, 0xdeadbeef), 4);
  uint32_t words[2] = {};
  EXPECT_EQ(mread4_block(h, 0x100, words, 8), 8);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 2u);
  // Six bytes: one whole word, then the two tail bytes last first.
  uint8_t out[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  uint32_t out_words[2];
  memcpy(out_words, out, sizeof out);
  EXPECT_EQ(mwrite4_block(h, 0x200, out_words, 6), 6);
  EXPECT_EQ(mset_addr_space(h, 3), 0);
  EXPECT_EQ(h->address_space, 3u);
  uint8_t bytes[2] = {};
  EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0x10, bytes, 2), 2);
  EXPECT_EQ(bytes[0], 0x7f);
  EXPECT_EQ(bytes[1], 0x80);
  uint8_t data[2] = {0xab, 0xcd};
  EXPECT_EQ(mwrite_i2cblock(h, 0x51, 2, 0x20, data, 2), 2);
  uint8_t map[128];
  EXPECT_EQ(mi2c_detect(h, map), 0);
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], (a == 0x50 || a == 81 || a == 3) ? 1 : 0) << a;
  EXPECT_EQ(mpci_change_ker(h), 0);
  uint8_t cable[4] = {};
  EXPECT_EQ(cordlet_remote_operation_client_side(h, 0x10, 4, cable, 0), 0);
  EXPECT_THAT(cable, ElementsAre(0x0a, 0x0b, 0x0c, 0x0d));
  uint8_t cable_out[2] = {0x01, 0xfe};
  EXPECT_EQ(cordlet_remote_operation_client_side(h, 0x20, 2, cable_out, 1), 0);
  EXPECT_THAT(cable_out, ElementsAre(0x01, 0xfe));
  testing::internal::CaptureStdout();
  EXPECT_EQ(vrncables_remote_operation_client_side(h, "ddm", 'c', 'f', "port1"), 0);
  EXPECT_EQ(vrncables_remote_operation_client_side(h, "ddm", 'c', 'f', "0"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "line one\n");
  EXPECT_EQ(mclose(h), 0);

  EXPECT_THAT(Middle(peer.Requests()),
              ElementsAre("R 0x000f0014", "W 0x00000010 0xdeadbeef", "B 0x00000100 0x00000008",
                          "U 0x00000200 0x00000006 0x44332211 0x6655", "A 0x3", "r 1 0x50 0x2 0x10",
                          "w 2 0x51 0x2 0x20 abcd", "S", "V", "P", "x 0x00000010 0x00000004",
                          "X 0x00000020 0x00000002 0x01fe", "c ddm f port1", "c ddm f"));
}

// The path swap asks the version again and sends "P" only to a server above 1.2.
TEST_F(RemoteClientTest, PathSwapSendsPOnlyAboveVersionOnePointTwo) {
  const struct {
    const char *version_reply;
    bool path_swap;
  } cases[] = {{"O 1.3", true}, {"O 1.2", false}, {"E", false}, {"", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version_reply);
    std::vector<Reply> replies = {c.version_reply};
    if (c.path_swap) replies.push_back("O");
    ScriptedPeer peer(Script(replies));
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mpci_change_ker(h), 0);
    mclose(h);
    if (c.path_swap) {
      EXPECT_THAT(Middle(peer.Requests()), ElementsAre("V", "P"));
    } else {
      EXPECT_THAT(Middle(peer.Requests()), ElementsAre("V"));
    }
  }
}

TEST_F(RemoteClientTest, LongTransfersTravelInPieces) {
  std::vector<Reply> replies;
  // A 5000-byte cable read: pieces of 2048, 2048 and 904 bytes.
  for (int n : {2048, 2048, 904}) replies.push_back("O 0x" + std::string(2 * n, 'a'));
  // A 1000-byte block read: chunks of 512 and 488 bytes.
  for (int n : {512, 488}) {
    std::string reply = "O 7";
    for (int i = 1; i < n / 4; ++i) reply += " 7";
    replies.push_back(reply);
  }
  ScriptedPeer peer(Script(replies));
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  std::vector<uint8_t> cable(5000);
  EXPECT_EQ(cordlet_remote_operation_client_side(h, 0x1000, 5000, cable.data(), 0), 0);
  EXPECT_EQ(cable.front(), 0xaa);
  EXPECT_EQ(cable.back(), 0xaa);
  std::vector<uint32_t> block(250);
  EXPECT_EQ(mread4_block(h, 0, block.data(), 1000), 1000);
  EXPECT_EQ(block.back(), 7u);
  mclose(h);
  EXPECT_THAT(Middle(peer.Requests()),
              ElementsAre("x 0x00001000 0x00000800", "x 0x00001800 0x00000800", "x 0x00002000 0x00000388",
                          "B 0x00000000 0x00000200", "B 0x00000200 0x000001e8"));
}

// -- Malformed and over-long replies -------------------------------------------------

TEST_F(RemoteClientTest, MalformedWordAndBlockRepliesAreEio) {
  const struct {
    const char *reply;
    bool block;  // an 8-byte block read, else a word read
  } cases[] = {
      {"E", false},
      {"O", false},
      {"O ", false},
      {"O -1", false},
      {"O 0x100000000", false},
      {"O x", false},
      {"O 1", true},
      {"O 1 2 3", true},
      {"O 1  2", true},
      {"O 1 2 ", true},
      {"O 1 -2", true},
      {"O 1 0x100000000", true},
      {"", true},
      {"O", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedPeer peer(Script({c.reply}));
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    ASSERT_NE(h, nullptr);
    uint32_t words[2] = {0xaaaaaaaa, 0xaaaaaaaa};
    errno = 0;
    if (c.block) {
      EXPECT_EQ(mread4_block(h, 0, words, 8), 0);
    } else {
      EXPECT_EQ(mread4(h, 0, words), -1);
    }
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(words[0], 0xaaaaaaaa);
    mclose(h);
  }
}

// The word is read with base detection, which passes over blanks before the number.
TEST_F(RemoteClientTest, BlanksBeforeAWordAreAccepted) {
  ScriptedPeer peer(Script({"O  0x12", "O \t 017"}));
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(mread4(h, 0, &word), 4);
  EXPECT_EQ(word, 0x12u);
  EXPECT_EQ(mread4(h, 0, &word), 4);
  EXPECT_EQ(word, 017u);
  mclose(h);
}

TEST_F(RemoteClientTest, ABlockWithATailTakesOnlyItsBytes) {
  ScriptedPeer peer(Script({"O 0x04030201 0x00000605"}));
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  uint8_t bytes[8];
  memset(bytes, 0xee, sizeof bytes);
  uint32_t words[2];
  memcpy(words, bytes, sizeof words);
  EXPECT_EQ(wyrcr_remote_read_block(h, 0, words, 6), 6);
  memcpy(bytes, words, sizeof bytes);
  EXPECT_THAT(bytes, ElementsAre(0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xee, 0xee));
  mclose(h);
}

TEST_F(RemoteClientTest, MalformedI2cScanAndCableReplies) {
  enum Kind { kI2cRead,
              kScan,
              kCable };
  const struct {
    Kind kind;
    const char *reply;
    int result;
    int error;
  } cases[] = {
      {kI2cRead, "E", -1, EIO},
      {kI2cRead, "O 3 aabbcc", -1, EBADMSG},  // more bytes than asked
      {kI2cRead, "O 2 aab", -1, EBADMSG},
      {kI2cRead, "O 2 aabbcc", -1, EBADMSG},
      {kI2cRead, "O 2 aabbc", -1, EBADMSG},
      {kI2cRead, "O 2 aaxx", -1, EBADMSG},
      {kI2cRead, "O", -1, EBADMSG},
      {kI2cRead, "O -1 ", -1, EBADMSG},
      {kI2cRead, "O 1 7f", 1, 0},
      {kScan, "E", -1, EIO},
      {kScan, "O 1 -5", -1, EIO},
      {kScan, "O 1 x", -1, EIO},
      {kScan, "O 200 1", 0, 0},
      {kCable, "E", 6, EIO},
      {kCable, "O 0x0102", 6, EIO},  // fewer pairs than asked
      {kCable, "O 0x010203zz", 6, EIO},
      {kCable, "O", 6, EIO},
      {kCable, "O 01020304", 0, 0},
      {kCable, "O 0x0102030405", 0, 0},  // pairs beyond the piece are not taken
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.reply);
    ScriptedPeer peer(Script({c.reply}));
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    ASSERT_NE(h, nullptr);
    uint8_t buffer[4] = {0xee, 0xee, 0xee, 0xee};
    uint8_t map[128];
    errno = 0;
    int rc = c.kind == kI2cRead ? mread_i2cblock(h, 0x50, 1, 0, buffer, 2)
             : c.kind == kScan  ? mi2c_detect(h, map)
                                : cordlet_remote_operation_client_side(h, 0, 4, buffer, 0);
    EXPECT_EQ(rc, c.result);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
      EXPECT_THAT(buffer, ElementsAre(0xee, 0xee, 0xee, 0xee));
    }
    if (c.kind == kScan && c.result == 0) {
      EXPECT_EQ(map[1], 1);
    }
    mclose(h);
  }
}

// A reply longer than its buffer is cut, and the next reply still answers the next
// request.
TEST_F(RemoteClientTest, OverLongRepliesAreCutAndTheStreamStaysInStep) {
  ScriptedPeer peer(Script({
      "O" + std::string(100, ' '),      // W reply longer than its 40 bytes
      "O 0x5",                          // R
      "O 0x1" + std::string(200, '0'),  // R reply longer than its 20 bytes: no valid word
      "O 0x6",                          // R
  }));
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(mwrite4(h, 0, 1), 4);
  EXPECT_EQ(mread4(h, 0, &word), 4);
  EXPECT_EQ(word, 5u);
  EXPECT_EQ(mread4(h, 0, &word), -1);
  EXPECT_EQ(mread4(h, 0, &word), 4);
  EXPECT_EQ(word, 6u);
  EXPECT_EQ(mclose(h), 0);
}

// A reply that the end of the connection cuts before its NUL is no reply, and a data
// reply too long for its buffer is malformed: neither may pass for a whole one.
TEST_F(RemoteClientTest, CutAndOverfullRepliesFail) {
  enum Access { kWord,
                kBlock,
                kOpen };
  const struct {
    const char *what;
    Access access;
    std::vector<Reply> script;
    std::string unended;  // sent without a NUL, then the connection ends
  } cases[] = {
      {"word cut by the end", kWord, {"O 1.4", "O 1"}, "O 0x12"},
      {"block cut inside its last number", kBlock, {"O 1.4", "O 1"}, "O 1 23"},
      {"open reply cut", kOpen, {"O 1.4"}, "O"},
      {"word padded past its buffer", kWord, {"O 1.4", "O 1", "O 0x12" + std::string(20, ' ')}, ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPeer peer(c.script, remote_test::PeerEnd{false, c.unended, false});
    errno = 0;
    mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
    if (c.access == kOpen) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(errno, ENOENT);
      continue;
    }
    ASSERT_NE(h, nullptr);
    uint32_t words[2] = {0xaaaaaaaa, 0xaaaaaaaa};
    errno = 0;
    if (c.access == kWord) {
      EXPECT_EQ(mread4(h, 0, words), -1);
    } else {
      EXPECT_EQ(mread4_block(h, 0, words, 8), 0);
    }
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(words[0], 0xaaaaaaaau);
    testing::internal::CaptureStdout();
    mclose(h);
    testing::internal::GetCapturedStdout();
  }
}

// A server that stops answering fails the access once the reply time-out has passed (the
// wait is recorded, not spent), and the connection is not read again: a reply that comes
// late cannot answer a later request.
TEST_F(RemoteClientTest, ASilentServerFailsTheAccessAfterTheTimeout) {
  ScriptedPeer peer({"O 1.4", "O 1"}, remote_test::PeerEnd{false, "", true});
  mfile *h = nullptr;
  EXPECT_EQ(SleepsOfAFailedRead(peer, &h), std::vector<uint64_t>{WYRCR_REMOTE_REPLY_TIMEOUT_S * 1000000ull});
  ASSERT_NE(h, nullptr);
  testing::internal::CaptureStdout();
  uint32_t word = 0;
  EXPECT_EQ(mread4(h, 0x14, &word), -1);
  EXPECT_EQ(mclose(h), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_THAT(peer.Requests(), ElementsAre("V", kOpenRequest, "R 0x00000010"));
}

// A server that sends bytes without ever ending the reply: the client drops a bounded
// number of them and gives up without waiting for the time-out.
TEST_F(RemoteClientTest, AReplyWithoutItsNulIsGivenUpAfterABoundedLength) {
  ScriptedPeer peer({"O 1.4", "O 1"}, remote_test::PeerEnd{false, "O " + std::string(1 << 20, '7'), true});
  mfile *h = nullptr;
  EXPECT_TRUE(SleepsOfAFailedRead(peer, &h).empty());
  ASSERT_NE(h, nullptr);
  testing::internal::CaptureStdout();
  mclose(h);
  testing::internal::GetCapturedStdout();
}

// A handle closed while it holds the ICMD semaphore gives it back through the connection
// before the close request ends the connection.
TEST_F(RemoteClientTest, CloseReleasesTheIcmdSemaphoreBeforeTheCloseRequest) {
  ScriptedPeer peer(Script({"O", "O", "O"}));
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  ASSERT_EQ(h->vsec_supported, 1);
  h->icmd.opened = 1;
  h->icmd.semaphore_held = 1;
  h->icmd.semaphore_addr = 0;
  EXPECT_EQ(mclose(h), 0);
  EXPECT_THAT(peer.Requests(),
              ElementsAre("V", kOpenRequest, "A 0xa", "W 0x00000000 0x00000000", "A 0x2", "C"));
}

TEST_F(RemoteClientTest, CloseReportsAServerThatDoesNotConfirm) {
  ScriptedPeer peer({"O 1.4", "O 0", "E"});
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(mclose(h), 1);
}

// A write to the lost connection raises SIGPIPE: the process goes on, the write fails, the
// signal is told once with its line end, and the handle is lost, so no later request is
// written (and no further SIGPIPE raised).
TEST_F(RemoteClientTest, ALostConnectionIsToldOnceAndFailsEveryLaterRequest) {
  ScriptedPeer peer({"O 1.4", "O 0"});
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  peer.Requests();  // the script is done: the peer has closed
  testing::internal::CaptureStdout();
  // The first write still leaves (the peer answers it with a reset); the next one raises
  // SIGPIPE.
  int first = remote_write(h, "R 0x00000000");
  // The reset has come back once the connection reports its end (a wait of a minute at
  // most, against a hang).
  pollfd reset{h->remote_sock, 0, 0};
  const int reset_seen = poll(&reset, 1, 60000);
  int second = remote_write(h, "R 0x00000000");
  int second_error = errno;
  uint32_t word = 0;
  errno = 0;
  int read = mread4(h, 0, &word);
  int read_error = errno;
  for (int i = 0; i < 5; ++i) mwrite4(h, 0, 1);
  int lost = mfile_lost_cause(h);
  int closed = mclose(h);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_GT(first, 0);
  EXPECT_EQ(reset_seen, 1);
  EXPECT_EQ(second, -1);
  EXPECT_EQ(second_error, EPIPE);
  EXPECT_EQ(read, -1);
  EXPECT_EQ(read_error, EIO);
  EXPECT_EQ(lost, MFILE_LOST_CONNECTION);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(out, "Got SIGPIPE...\n");
}

// A connection that ends instead of answering loses the handle at the failed read: every
// later access fails at once without a request.
TEST_F(RemoteClientTest, AConnectionThatEndsLosesTheHandle) {
  ScriptedPeer peer({"O 1.4", "O 0"});
  mfile *h = mopend(peer.Name(kDevice).c_str(), 1);
  ASSERT_NE(h, nullptr);
  uint32_t word = 0;
  EXPECT_EQ(mread4(h, 0, &word), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(mfile_lost_cause(h), MFILE_LOST_CONNECTION);
  EXPECT_EQ(h->remote_sock, -1);
  EXPECT_EQ(mwrite4(h, 0, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(mclose(h), 1);
}

// -- Remote names and in-band paths --------------------------------------------------

// A remote device named like an in-band device keeps the name's flags but gets no device
// object and no in-band register path: its register size comes from the server's device.
TEST_F(RemoteClientTest, RemoteNamesGetNoInBandPath) {
  ScriptedPeer peer(Script({"O 0x0000020f"}));
  mfile *h = mopend(peer.Name("lid-5").c_str(), 1);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->dev_flags, static_cast<uint32_t>(MDEVS_REMOTE | MDEVS_INBAND));
  EXPECT_EQ(h->device, nullptr);
  EXPECT_NE(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), static_cast<uint32_t>(WYRCR_MAX_REG_SIZE_INBAND));
  mclose(h);
  EXPECT_THAT(Middle(peer.Requests()), ElementsAre("R 0x000f0014"));
}

// -- ssh plug-in wrappers, with a plug-in context built by hand ----------------------

struct FakeSsh {
  static inline std::vector<std::string> calls;
  static inline std::string next_reply;
  static int SetUp(const char *host, int port, void **connection) {
    calls.push_back(std::string("set_up ") + host + " " + std::to_string(port));
    *connection = &calls;
    return 0;
  }
  static int ShutDown(void *connection) {
    calls.push_back(connection == &calls ? "shut_down" : "shut_down ?");
    return 3;
  }
  static int Write(const char *text, void *) {
    calls.push_back(std::string("write ") + text);
    return static_cast<int>(strlen(text) + 1);
  }
  static int Read(char *buffer, void *) {
    strcpy(buffer, next_reply.c_str());
    return static_cast<int>(next_reply.size());
  }
  static int AddHost(const char *host, int port, int flag) {
    calls.push_back(std::string("add ") + host + " " + std::to_string(port) + " " + std::to_string(flag));
    return 0;
  }
};

TEST(RemoteSsh, WrappersCallThePluginOnTheHandlesConnection) {
  wyrcr_dl_ctx ctx{};
  ctx.slots[0] = reinterpret_cast<wyrcr_dl_function>(&FakeSsh::SetUp);
  ctx.slots[1] = reinterpret_cast<wyrcr_dl_function>(&FakeSsh::ShutDown);
  ctx.slots[2] = reinterpret_cast<wyrcr_dl_function>(&FakeSsh::Write);
  ctx.slots[3] = reinterpret_cast<wyrcr_dl_function>(&FakeSsh::Read);
  ctx.slots[5] = reinterpret_cast<wyrcr_dl_function>(&FakeSsh::AddHost);
  mfile h;
  memset(&h, 0, sizeof h);
  h.remote_sock = -1;
  h.ssh_dl_ctx = &ctx;
  FakeSsh::calls.clear();

  EXPECT_EQ(set_up_ssh_client(&h, "far", 22), 0);
  h.use_ssh = 1;
  EXPECT_EQ(remote_write(&h, "V"), 2);
  // The plug-in's reply is cut to the caller's buffer.
  FakeSsh::next_reply = "O " + std::string(300, '7');
  char reply[20];
  EXPECT_EQ(remote_read(&h, reply, sizeof reply), 19);
  EXPECT_EQ(std::string(reply), "O " + std::string(17, '7'));
  add_remote_host(&h, "far", 22, 1);
  testing::internal::CaptureStderr();
  errno = 0;
  remove_remote_host(&h, "far", 22);  // slot 5 left empty
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-E- Failed to load function: remove_host\n");
  EXPECT_EQ(close_remote_connection(&h), 3);
  EXPECT_THAT(FakeSsh::calls, ElementsAre("set_up far 22", "write V", "add far 22 1", "shut_down"));

  h.ssh_dl_ctx = nullptr;
  testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_EQ(write_ssh_dl(&h, "V"), -1);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-E- Failed to load library: tunnelrig_wrapper\n");
}

}  // namespace
