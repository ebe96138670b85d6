// A gearbox behind a switch: opened on the switch's driver node, with every register
// access, command and CR-space word carried in the MDDT wrapper by the register-access
// plug-in. The stand-in plug-in is the simulated gearbox; its journal shows each wrapper as
// the gearbox received it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tests/wyrcr/plugin_fixture.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr const char *kSwitchGearbox = "switch_wyr4129_pciconf0_gbox0";

// One handler call as the simulated gearbox journalled it.
struct Call {
  int method;
  std::vector<uint8_t> head;     // wrapper bytes 0-11
  std::vector<uint8_t> request;  // the request's bytes
  uint8_t kind() const { return head[2]; }
  uint8_t request_words() const { return head[3]; }
  uint8_t reply_words() const { return head[4]; }
  uint32_t address() const {
    uint32_t a;
    memcpy(&a, &head[8], 4);
    return a;
  }
};

std::vector<uint8_t> Hex(const std::string &text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

class GearboxSwitchTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    Adapter();
    plugin_test::Install(tree_, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY);
    journal_ = tree_.Real("/journal");
    setenv("REGRELAY_STANDIN_JOURNAL", journal_.c_str(), 1);
  }

  mfile *OpenGearbox() {
    handle_ = mopen(kSwitchGearbox);
    EXPECT_NE(handle_, nullptr) << strerror(errno);
    return handle_;
  }

  std::vector<Call> Calls() const {
    std::vector<Call> calls;
    std::ifstream in(journal_);
    int method;
    std::string head, request;
    while (in >> method >> head) {
      // The request may be empty: the rest of the line.
      std::getline(in, request);
      if (!request.empty() && request[0] == ' ') request.erase(0, 1);
      calls.push_back({method, Hex(head), Hex(request)});
    }
    return calls;
  }
  std::vector<Call> CallsOfKind(uint8_t kind) const {
    std::vector<Call> found;
    for (const Call &c : Calls())
      if (c.kind() == kind) found.push_back(c);
    return found;
  }
  void ClearJournal() { std::ofstream(journal_, std::ios::trunc); }

  std::string RegrelayReal() const { return tree_.Real(plugin_test::kRegrelayPath); }

  plugin_test::PluginEnvironment plugin_env_;
  std::string journal_;
};

TEST_F(GearboxSwitchTest, OpensTheSwitchNodeAndKeepsTheWholeNameAsSwitchName) {
  ASSERT_NE(OpenGearbox(), nullptr);
  const gearbox_params &g = handle_->gearbox;
  EXPECT_EQ(g.gearbox_path, 3u);
  EXPECT_EQ(g.is_gearbox_device, 1);
  EXPECT_EQ(g.gearbox_index, 0);
  EXPECT_STREQ(g.switch_name, kSwitchGearbox);
  EXPECT_STREQ(g.switch_node_path, "/dev/zun/wyr4129_pciconf0");
  EXPECT_STREQ(handle_->dev_name, "/dev/zun/wyr4129_pciconf0");
  EXPECT_EQ(handle_->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_CONF));
  EXPECT_NE(handle_->dl_ctx, nullptr);
}

// SET then GET of 0xC012: kind 0, method byte 1 then 0, the payload's words byte-swapped on
// the way out and back.
TEST_F(GearboxSwitchTest, RegisterAccessesTravelWrapped) {
  ASSERT_NE(OpenGearbox(), nullptr);
  uint8_t data[16];
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(i + 1);
  int status = -1;
  ASSERT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_SET, data, 16, 16, 16, &status), 0);
  EXPECT_EQ(status, 0);
  uint8_t back[16] = {};
  ASSERT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_GET, back, 16, 16, 16, &status), 0);
  EXPECT_EQ(memcmp(back, data, 16), 0);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);

  std::vector<Call> regs = CallsOfKind(0);
  ASSERT_EQ(regs.size(), 2u);
  EXPECT_EQ(regs[0].method, 2);
  EXPECT_THAT(regs[0].head, ElementsAre(0, 0, 0, 4, 4, 0, 0, 0, 0x12, 0xC0, 1, 0));
  EXPECT_THAT(regs[0].request, ElementsAre(4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13));
  EXPECT_EQ(regs[1].method, 1);
  EXPECT_THAT(regs[1].head, ElementsAre(0, 0, 0, 4, 4, 0, 0, 0, 0x12, 0xC0, 0, 0));
}

TEST_F(GearboxSwitchTest, GearboxStatusesBecomeLibraryCodes) {
  ASSERT_NE(OpenGearbox(), nullptr);
  setenv("REGRELAY_STANDIN_STATUS", "0,1,4,7,0x70,9", 1);
  const int expected[] = {0, 259, 258, 265, 274, 268};
  for (int code : expected) {
    uint8_t data[8] = {};
    int status = -1;
    EXPECT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_GET, data, 8, 8, 8, &status), code);
    EXPECT_EQ(status, code);
  }
}

TEST_F(GearboxSwitchTest, WhichAccessesAreWrapped) {
  ASSERT_NE(OpenGearbox(), nullptr);
  EXPECT_EQ(check_if_mddt_wrapper_needed(handle_, 0x9160), 0);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);
  handle_->gearbox.is_gearbox_device = 0;
  handle_->gearbox.is_gearbox_manager = 1;
  EXPECT_EQ(check_if_mddt_wrapper_needed(handle_, 0xC012), 0);
  handle_->gearbox.is_gearbox_manager = 0;
  handle_->gearbox.is_gearbox_device = 1;
  EXPECT_EQ(check_if_mddt_wrapper_needed(nullptr, 0xC012), 0);
  EXPECT_EQ(check_if_mddt_wrapper_needed(handle_, 0xC012), 1);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 0u);  // for the length of the wrapped access
  handle_->gearbox.gearbox_path = 3;
}

TEST_F(GearboxSwitchTest, OversizedPayloadsAreRefusedWithThePathKept) {
  ASSERT_NE(OpenGearbox(), nullptr);
  std::vector<uint8_t> data(257);
  int status = 0;
  EXPECT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_GET, data.data(), 257, 257, 257, &status), 269);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);
  EXPECT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_GET, data.data(), 256, 256, 256, &status), 0);
  EXPECT_EQ(CallsOfKind(0).size(), 1u);

  // Commands carry at most 260 bytes each way; CR-space accesses 256.
  std::vector<uint8_t> out(261);
  EXPECT_EQ(create_mddt_wrapper_for_cmd_payload(handle_, 1, data.data(), out.data(), 4, 261), 269);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);
  testing::internal::CaptureStdout();
  EXPECT_EQ(gearbox_mddt_crspace_access(handle_, GEARBOX_CR_READ, data.data(), 0x1000, 257), 269);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-E- read/write failure - buffer size larger then limit.");
  EXPECT_EQ(CallsOfKind(1).size(), 0u);
  EXPECT_EQ(create_mddt_wrapper_for_prm_payload(nullptr, 0xC012, 1, data.data(), 4, 4, 4, &status), 10);
}

// A payload whose size is not a whole number of words: only its whole words are swapped,
// and nothing past its end is read or written (the buffer is exactly six bytes).
TEST_F(GearboxSwitchTest, SwapsTouchWholeWordsInsideTheSizeOnly) {
  ASSERT_NE(OpenGearbox(), nullptr);
  auto *data = static_cast<uint8_t *>(malloc(6));
  const uint8_t given[6] = {1, 2, 3, 4, 5, 6};
  memcpy(data, given, 6);
  int status = -1;
  ASSERT_EQ(create_mddt_wrapper_for_prm_payload(handle_, 0x9031, REG_ACCESS_METHOD_SET, data, 6, 8, 8, &status), 0);
  std::vector<Call> regs = CallsOfKind(0);
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_THAT(regs[0].request, ElementsAre(4, 3, 2, 1, 5, 6, 0, 0));
  memset(data, 0, 6);
  ASSERT_EQ(create_mddt_wrapper_for_prm_payload(handle_, 0x9031, REG_ACCESS_METHOD_GET, data, 6, 8, 8, &status), 0);
  EXPECT_EQ(memcmp(data, given, 6), 0);

  // A command: the input goes out swapped and is cleared; the reply comes back swapped.
  memcpy(data, given, 6);
  uint8_t out[8] = {};
  ASSERT_EQ(create_mddt_wrapper_for_cmd_payload(handle_, 7, data, out, 6, 6), 0);
  std::vector<Call> commands = CallsOfKind(1);
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].method, 7);
  EXPECT_THAT(commands[0].request, ElementsAre(4, 3, 2, 1));  // request words 6 / 4
  EXPECT_THAT(std::vector<uint8_t>(data, data + 6), ElementsAre(0, 0, 0, 0, 0, 0));
  EXPECT_THAT(out, ElementsAre(1, 2, 3, 4, 5, 6, 0, 0));
  free(data);
}

TEST_F(GearboxSwitchTest, MddtDebugNamesTheRegister) {
  ASSERT_NE(OpenGearbox(), nullptr);
  setenv("MDDT_DEBUG", "1", 1);
  uint8_t data[4] = {};
  int status = 0;
  testing::internal::CaptureStdout();
  maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_GET, data, 4, 4, 4, &status);
  EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("-I- MDDT: starting command - 0x0000c012\n"));
}

// Words and blocks of CR space: kind 2, request and reply sizes by direction, 256-byte
// chunks; the caller's buffer holds the reply after a write too.
TEST_F(GearboxSwitchTest, CrSpaceWordsAndBlocks) {
  ASSERT_NE(OpenGearbox(), nullptr);
  uint32_t words[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  ASSERT_EQ(mwrite4_block(handle_, 0x2000, words, 16), 16);
  uint32_t back[4] = {};
  ASSERT_EQ(mread4_block(handle_, 0x2000, back, 16), 16);
  EXPECT_THAT(back, ElementsAre(0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u));
  uint32_t word = 0;
  ASSERT_EQ(mread4(handle_, 0x2004, &word), 4);
  EXPECT_EQ(word, 0x22222222u);

  std::vector<Call> cr = CallsOfKind(2);
  ASSERT_EQ(cr.size(), 3u);
  EXPECT_EQ(cr[0].method, 2);
  EXPECT_EQ(cr[0].request_words(), 4);
  EXPECT_EQ(cr[0].reply_words(), 0);
  EXPECT_EQ(cr[0].address(), 0x2000u);
  EXPECT_EQ(cr[1].method, 1);
  EXPECT_EQ(cr[1].request_words(), 0);
  EXPECT_EQ(cr[1].reply_words(), 4);
  EXPECT_EQ(cr[2].method, 1);
  EXPECT_EQ(cr[2].reply_words(), 1);
  EXPECT_EQ(cr[2].address(), 0x2004u);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);

  // The id word keeps its value through a write, and the writer's buffer says so.
  uint32_t over_id[2] = {0xAAAAAAAA, 0xBBBBBBBB};
  ASSERT_EQ(mwrite4_block(handle_, 0xF0010, over_id, 8), 8);
  EXPECT_EQ(over_id[0], 0xAAAAAAAAu);
  EXPECT_EQ(over_id[1], static_cast<uint32_t>(HW_ID_CORVID_GEARBOX));

  ClearJournal();
  std::vector<uint32_t> block(150);
  ASSERT_EQ(mread4_block(handle_, 0x3000, block.data(), 600), 600);
  cr = CallsOfKind(2);
  ASSERT_EQ(cr.size(), 3u);
  const uint32_t addresses[] = {0x3000, 0x3100, 0x3200};
  const uint8_t reply_words[] = {64, 64, 22};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(cr[i].address(), addresses[i]);
    EXPECT_EQ(cr[i].reply_words(), reply_words[i]);
  }
}

TEST_F(GearboxSwitchTest, AFailingHandlerFailsWordsAndBlocks) {
  ASSERT_NE(OpenGearbox(), nullptr);
  setenv("REGRELAY_STANDIN_RESULT", "5", 1);
  std::vector<uint32_t> block(150);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mwrite4_block(handle_, 0x3000, block.data(), 600), 0);
  EXPECT_EQ(mread4_block(handle_, 0x3000, block.data(), 600), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-E- Failed to write data block over MDDT.\n-E- Failed to write data block over MDDT.\n");
  uint32_t word = 0;
  EXPECT_EQ(mread4(handle_, 0x3000, &word), 0);
  EXPECT_EQ(mwrite4(handle_, 0x3000, 1), 0);
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);
}

// The handler outlives the handle whose plug-in it came from: after the close its library
// stays loaded, and the next handle of the process works with it.
TEST_F(GearboxSwitchTest, OpenCloseOpenAgain) {
  uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  int status = -1;
  ASSERT_NE(OpenGearbox(), nullptr);
  ASSERT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_SET, data, 8, 8, 8, &status), 0);
  ASSERT_EQ(Close(), 0);
  EXPECT_TRUE(plugin_test::IsLoaded(RegrelayReal()));

  ASSERT_NE(OpenGearbox(), nullptr);
  uint8_t back[8] = {};
  ASSERT_EQ(maccess_reg(handle_, 0xC012, REG_ACCESS_METHOD_GET, back, 8, 8, 8, &status), 0);
  EXPECT_EQ(memcmp(back, data, 8), 0);
  ASSERT_EQ(Close(), 0);
  plat_test::ResetCaches();  // the process lets the handler go
  EXPECT_FALSE(plugin_test::IsLoaded(RegrelayReal()));
}

TEST_F(GearboxSwitchTest, APlugInWithoutTheHandler) {
  plugin_test::Install(tree_, plugin_test::kRegrelayPath, BRENMOOR_STANDIN_REGRELAY_WITHOUT_MDDT);
  ASSERT_NE(OpenGearbox(), nullptr);
  uint8_t data[4] = {};
  int status = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(create_mddt_wrapper_for_prm_payload(handle_, 0xC012, 1, data, 4, 4, 4, &status), 1);
  uint32_t word = 0;
  EXPECT_EQ(mread4(handle_, 0x2000, &word), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Mddt Handler not found!\nMddt Handler not found!\n");
  EXPECT_EQ(handle_->gearbox.gearbox_path, 3u);
}

// Names the open cannot take, and a switch gearbox without its plug-in: no handle, and
// nothing left open or loaded.
TEST_F(GearboxSwitchTest, RefusedNamesLeaveNothingOpen) {
  const struct {
    std::string name;
    int error;
  } cases[] = {
      {"wyr4129_pciconf0_gboxA", EINVAL},
      {std::string(503, 'w') + "_gbox1", EINVAL},  // its manager name would need 512 characters
      {"switch_gbox0", EINVAL},
      {"switch__gbox0", EINVAL},
      {"switchXwyr4129_pciconf0_gbox0", 0},  // the control case opens
  };
  const int before = handle_test::OpenDescriptors();
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    errno = 0;
    mfile *h = mopen(c.name.c_str());
    if (c.error == 0) {
      ASSERT_NE(h, nullptr) << strerror(errno);
      mclose(h);
      continue;
    }
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(errno, c.error);
    EXPECT_FALSE(plugin_test::IsLoaded(RegrelayReal()));
  }
  unlink(RegrelayReal().c_str());
  errno = 0;
  EXPECT_EQ(mopen(kSwitchGearbox), nullptr);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

}  // namespace
