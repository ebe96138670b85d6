// The Corvid gearbox's command gateway: the open reads the gateway base once per process,
// and a gearbox reached through the USB adapter sends its commands through the gateway. The
// simulated adapter takes the gearbox's hardware id and carries the simulated gateway.
#include <string.h>

#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/gearbox/gearbox_gateway_fixture.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"

namespace {

using icmd_test::IcmdTest;
using icmd_test::kCrNode;
using icmd_test::Road;
using sim::JournalEntry;

using gearbox_test::kBase;
using gearbox_test::kCtrl;
using gearbox_test::kReply;

class IcmdGearboxTest : public gearbox_test::GearboxGatewayTest {
 protected:
  size_t BaseReads() { return device().journal().CountWords(JournalEntry::Kind::kRead, 2, 0x90010); }
};

TEST_F(IcmdGearboxTest, OpenTakesTheGatewayAddressesAndReadsTheBaseOnce) {
  ASSERT_EQ(icmd_open(handle_), ME_OK);
  const icmd_params &icmd = handle_->icmd;
  EXPECT_EQ(icmd.ctrl_addr, kCtrl);
  EXPECT_EQ(icmd.mailbox_addr, kCtrl);
  EXPECT_EQ(handle_->gearbox.cmd_gw_write_base, kBase);
  EXPECT_EQ(handle_->gearbox.cmd_gw_reply_addr, kReply);
  EXPECT_EQ(icmd.max_cmd_size, 256);
  // The gearbox's own database entry.
  EXPECT_EQ(icmd.semaphore_addr, 0x9000Cu);
  EXPECT_EQ(icmd.not_ready_addr, 0x90008u);
  EXPECT_EQ(icmd.not_ready_bit, 0u);
  EXPECT_EQ(BaseReads(), 1u);

  // Another handle of the process reuses the base.
  mfile *second = mopen(kCrNode);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(icmd_open(second), ME_OK);
  EXPECT_EQ(second->gearbox.cmd_gw_write_base, kBase);
  EXPECT_EQ(BaseReads(), 1u);
  mclose(second);
}

TEST_F(IcmdGearboxTest, GatewayCommandWritesTheBufferBeforeTheControlWord) {
  BehindUsbAdapter();
  device().Poke(2, kReply, 0xAABBCCDD);
  uint8_t buffer[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, buffer, 8, 12, 0), ME_OK);

  EXPECT_EQ(device().Peek(2, kCtrl - 8), 0x01020304u);
  EXPECT_EQ(device().Peek(2, kCtrl - 4), 0x05060708u);
  EXPECT_THAT(writes(), ::testing::ElementsAre(0x80FF0001u));
  // Reply: bits 8-14 of the control word as a host word, then write size - 4 bytes.
  uint32_t first = 0;
  memcpy(&first, buffer, 4);
  EXPECT_EQ(first, 0x55u);
  EXPECT_THAT(std::vector<uint8_t>(buffer + 4, buffer + 12),
              ::testing::ElementsAre(0xAA, 0xBB, 0xCC, 0xDD, 0, 0, 0, 0));
  EXPECT_EQ(device().Peek(2, 0x9000C), 0u);
  EXPECT_EQ(handle_->icmd.semaphore_held, 0);
}

TEST_F(IcmdGearboxTest, GatewayStatusesAndRefusals) {
  BehindUsbAdapter();
  uint8_t buffer[256] = {};
  const struct {
    uint32_t status;
    int code;
  } statuses[] = {{0, 0}, {1, 1}, {2, 9}, {3, 516}, {4, 525}, {5, 525}, {6, 7}, {7, 519}};
  for (const auto &s : statuses) {
    SCOPED_TRACE(s.status);
    gateway_->set_status(s.status);
    EXPECT_EQ(icmd_send_command_int(handle_, 0, buffer, 16, 16, 0), s.code);
    EXPECT_EQ(handle_->icmd.semaphore_held, 0);
  }
  gateway_->ClearRecords();

  // Nothing is sent for sizes the gateway cannot carry.
  EXPECT_EQ(icmd_send_command_int(handle_, 0, buffer, 2, 16, 0), ME_BAD_PARAMS);
  EXPECT_EQ(icmd_send_command_int(handle_, 0, buffer, 10, 16, 0), ME_BAD_PARAMS);
  EXPECT_EQ(icmd_send_command_int(handle_, 0, buffer, 260, 16, 0), ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(icmd_send_command_int(handle_, 0, buffer, 16, 257, 0), ME_ICMD_SIZE_EXCEEDS_LIMIT);
  // A gateway still busy refuses the command.
  gateway_->set_control(0x80000000u);
  EXPECT_EQ(icmd_send_command_int(handle_, 0, buffer, 16, 16, 0), 1);
  EXPECT_TRUE(writes().empty());
  // The gateway command belongs to gearboxes behind the USB adapter only.
  handle_->gearbox.gearbox_path = 2;
  EXPECT_EQ(icmd_send_gbox_command_com(handle_, buffer, 16, 16, 0), 1);
  EXPECT_EQ(handle_->icmd.semaphore_held, 0);
}

}  // namespace

namespace {

// A handle named as a gearbox behind the USB adapter whose device is no Corvid gearbox opens
// in another layout, where the gateway's addresses do not exist: the gateway command is
// refused and nothing reaches the device.
TEST_F(IcmdTest, GatewayCommandNeedsTheGatewayLayout) {
  ASSERT_NE(Open(Road::kCrMapped), nullptr);
  handle_->gearbox.is_gearbox_device = 1;
  handle_->gearbox.gearbox_path = 1;
  ASSERT_EQ(icmd_open(handle_), ME_OK);
  const size_t before = device().journal().Size();
  uint8_t buffer[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(icmd_send_command_int(handle_, ICMD_OPCODE_ACCESS_REGISTER, buffer, 16, 16, 0),
            ME_REG_ACCESS_ICMD_NOT_SUPPORTED);
  EXPECT_EQ(device().journal().Size(), before);
  handle_->gearbox = gearbox_params{};
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

}  // namespace
