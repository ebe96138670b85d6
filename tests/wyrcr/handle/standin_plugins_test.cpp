// The stand-in ssh and register-access plug-ins as the library loads them: the ssh
// connection carries NUL-terminated texts over TCP and answers refused or unavailable on
// request; the MDDT handler keeps register payloads and CR-space data.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

// A context of one stand-in, loaded through CORDLET_PATH.
struct Loaded {
  explicit Loaded(const char *library, int entry) {
    setenv("CORDLET_PATH", library, 1);
    context = wyrcr_utils_load_dl_ctx(entry);
    unsetenv("CORDLET_PATH");
  }
  ~Loaded() { wyrcr_utils_free_dl_ctx(context); }
  template <typename F>
  F Slot(int slot) const {
    return reinterpret_cast<F>(wyrcr_dl_slot(context, slot));
  }
  wyrcr_dl_ctx *context;
};

// A listening socket on a free loopback port.
struct Listener {
  Listener() {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    listen(fd, 1);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    port = ntohs(address.sin_port);
  }
  ~Listener() { close(fd); }
  int fd;
  int port;
};

TEST(StandinSshPlugin, CarriesTextsAndAnswersRefusedOrUnavailable) {
  plugin_test::PluginEnvironment env;
  Loaded ssh(BRENMOOR_STANDIN_TUNNELRIG, WYRCR_PLUGIN_SSH);
  ASSERT_NE(ssh.context, nullptr);
  auto set_up = ssh.Slot<set_up_client_connection_fn>(WYRCR_SSH_SET_UP_CLIENT_CONNECTION);
  auto shut_down = ssh.Slot<shut_down_ssh_fn>(WYRCR_SSH_SHUT_DOWN);
  auto write_text = ssh.Slot<write_ssh_fn>(WYRCR_SSH_WRITE);
  auto read_text = ssh.Slot<read_ssh_fn>(WYRCR_SSH_READ);

  Listener listener;
  void *connection = nullptr;
  ASSERT_EQ(set_up("127.0.0.1", listener.port, &connection), 0);
  int peer = accept(listener.fd, nullptr, nullptr);
  ASSERT_GE(peer, 0);

  EXPECT_EQ(write_text("V", connection), 2);
  char request[4] = {};
  EXPECT_EQ(read(peer, request, sizeof request), 2);
  EXPECT_EQ(std::string(request, 2), std::string("V\0", 2));

  // An over-long reply is cut, and the next reply still starts in step.
  std::string replies = std::string(WYRCR_SSH_REPLY_MAX + 10, 'x') + '\0' + "O 1.4" + '\0';
  ASSERT_EQ(write(peer, replies.data(), replies.size()), static_cast<ssize_t>(replies.size()));
  std::string buffer(WYRCR_SSH_REPLY_MAX, '\0');
  EXPECT_EQ(read_text(buffer.data(), connection), WYRCR_SSH_REPLY_MAX - 1);
  EXPECT_EQ(read_text(buffer.data(), connection), 5);
  EXPECT_STREQ(buffer.c_str(), "O 1.4");
  close(peer);
  EXPECT_EQ(read_text(buffer.data(), connection), 0);  // end of input: an empty reply
  EXPECT_EQ(shut_down(connection), 0);

  setenv("TUNNELRIG_STANDIN", "refuse", 1);
  EXPECT_EQ(set_up("127.0.0.1", listener.port, &connection), 1);
  setenv("TUNNELRIG_STANDIN", "unavailable", 1);
  EXPECT_EQ(set_up("127.0.0.1", listener.port, &connection), 2);
  unsetenv("TUNNELRIG_STANDIN");
  Listener closed;
  int unused_port = closed.port;
  close(closed.fd);
  closed.fd = -1;
  EXPECT_EQ(set_up("127.0.0.1", unused_port, &connection), 2);
}

TEST(StandinRegisterAccessPlugin, MddtHandlerKeepsRegistersAndCrSpace) {
  plugin_test::PluginEnvironment env;
  Loaded relay(BRENMOOR_STANDIN_REGRELAY, WYRCR_PLUGIN_REG_ACCESS);
  ASSERT_NE(relay.context, nullptr);
  auto mddt = relay.Slot<reg_access_mddt_fn>(WYRCR_PLUGIN_SLOT_REG_ACCESS_MDDT);
  mfile *h = static_cast<mfile *>(calloc(1, sizeof(mfile)));

  // Register 0x9020: SET 8 bytes, then GET them back with the status the test asks for.
  uint8_t wrapper[268] = {};
  wrapper[2] = 0;
  wrapper[3] = 2;
  uint16_t id = 0x9020;
  memcpy(wrapper + 8, &id, sizeof id);
  memcpy(wrapper + 12, "\x01\x02\x03\x04\x05\x06\x07\x08", 8);
  EXPECT_EQ(mddt(h, 2, wrapper), 0);
  memset(wrapper + 12, 0, 8);
  wrapper[3] = 0;
  wrapper[4] = 2;
  setenv("REGRELAY_STANDIN_STATUS", "0x70", 1);
  EXPECT_EQ(mddt(h, 1, wrapper), 0);
  EXPECT_EQ(memcmp(wrapper + 12, "\x01\x02\x03\x04\x05\x06\x07\x08", 8), 0);
  EXPECT_EQ(wrapper[11], 0x70);

  // CR space: a 16-byte write (kind 2) read back (kind 1).
  uint8_t cr[268] = {};
  cr[2] = 2;
  cr[3] = 4;
  uint32_t address = 0x100;
  memcpy(cr + 8, &address, sizeof address);
  memset(cr + 12, 0xAB, 16);
  EXPECT_EQ(mddt(h, 2, cr), 0);
  memset(cr + 12, 0, 16);
  cr[3] = 0;
  cr[4] = 4;
  EXPECT_EQ(mddt(h, 1, cr), 0);
  EXPECT_EQ(cr[12], 0xAB);
  EXPECT_EQ(cr[27], 0xAB);
  // The id word answers the gearbox's id and keeps it through a write; a read past the top
  // of the space is refused.
  address = 0xF0014;
  memcpy(cr + 8, &address, sizeof address);
  cr[3] = 1;
  cr[4] = 0;
  EXPECT_EQ(mddt(h, 2, cr), 0);
  uint32_t hw_id = 0;
  memcpy(&hw_id, cr + 12, 4);
  EXPECT_EQ(hw_id, HW_ID_CORVID_GEARBOX);
  address = 0xFFFFFFFC;
  memcpy(cr + 8, &address, sizeof address);
  cr[3] = 0;
  cr[4] = 2;
  EXPECT_NE(mddt(h, 1, cr), 0);
  EXPECT_EQ(mddt(nullptr, 1, cr), 10);
  free(h);
}

}  // namespace
