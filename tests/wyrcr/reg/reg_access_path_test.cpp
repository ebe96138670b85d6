// The register access path against the simulated adapter over ICMD: size limits and the
// order of the transports, the frame on the wire, status folding and the bounds of the
// frame buffer.
#include <errno.h>
#include <string.h>

#include <vector>

#include "sim/device.h"
#include "sim/fault_plan.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace reg_access_path_test {

using icmd_test::IcmdTest;
using icmd_test::Road;
using sim::JournalEntry;

constexpr uint16_t kUnservedRegister = 0x7777;

class RegAccessPathTest : public IcmdTest {
 protected:
  size_t Commands() { return device().journal().Commands().size(); }

  // Mailbox words the host wrote (or read) in the ICMD space.
  size_t MailboxWords(JournalEntry::Kind kind) {
    const uint32_t first = handle_->icmd.mailbox_addr;
    const uint32_t end = first + static_cast<uint32_t>(handle_->icmd.max_cmd_size);
    size_t count = 0;
    for (const JournalEntry &e : device().journal().Entries())
      if (e.kind == kind && e.space == 3 && e.address >= first && e.address < end) ++count;
    return count;
  }
};

TEST_F(RegAccessPathTest, IcmdHandleTakes812BytesAndRefuses813BeforeSending) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_GET), 812u);
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_SET), 812u);
  EXPECT_EQ(handle_->max_reg_size[REG_ACCESS_METHOD_SET], 812u);
  EXPECT_EQ(handle_->icmd_support, static_cast<uint32_t>(WYRCR_ICMD_SUPPORTED));
  EXPECT_EQ(supports_tools_cmdif_reg(handle_), 0);

  std::vector<uint8_t> payload(813, 0x5A);
  int status = -1;
  EXPECT_EQ(maccess_reg(handle_, kUnservedRegister, REG_ACCESS_METHOD_SET, payload.data(), 813, 813, 813, &status),
            ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(Commands(), 0u);

  // 812 bytes go out whole; the adapter does not know the register (status 4).
  EXPECT_EQ(maccess_reg(handle_, kUnservedRegister, REG_ACCESS_METHOD_SET, payload.data(), 812, 812, 812, &status),
            ME_REG_ACCESS_REG_NOT_SUPP);
  EXPECT_EQ(status, 4);
  const auto registers = device().journal().Registers();
  ASSERT_EQ(registers.size(), 1u);
  EXPECT_EQ(registers[0].reg_id, kUnservedRegister);
  EXPECT_EQ(registers[0].method, REG_ACCESS_METHOD_SET);
  EXPECT_EQ(registers[0].image, std::vector<uint8_t>(812, 0x5A));
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_F(RegAccessPathTest, GroupGetTravelsAs276ByteFrameBothWays) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  const sim::HartGroup group{2, sim::MakeGroupName("alpha"), sim::MakeHartMask({4, 5, 63}), 0};
  ASSERT_EQ(adapter_->zva().SeedGroup(group), sim::kRegOk);

  uint8_t image[sim::kHartGroupBytes] = {};
  image[3] = 2;  // hart_group_id, bits 15:0 of the first word
  int status = -1;
  ASSERT_EQ(maccess_reg(handle_, sim::kRegHartGroup, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            ME_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(MailboxWords(JournalEntry::Kind::kWrite), 276u / 4);
  EXPECT_EQ(MailboxWords(JournalEntry::Kind::kRead), 276u / 4);

  uint8_t expected[sim::kHartGroupBytes] = {};
  sim::PackGroup(group, expected);
  EXPECT_EQ(std::vector<uint8_t>(image, image + sizeof image), std::vector<uint8_t>(expected, expected + sizeof expected));
}

// The device id tells which command interface carries registers. A read of it that fails
// while the handle still works leaves that unknown: the access fails as the road does
// (200), not as a register too large for an interface the device lacks (10d), sends
// nothing, and the next access reads the id again.
TEST_F(RegAccessPathTest, DeviceIdThatCouldNotBeReadIsAskedForAgain) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  device().faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead, {true, EIO, 0}, 1, 1,
                                     sim::kHwIdAddress);
  uint8_t image[sim::kNicCapExtBytes] = {};
  image[1] = sim::kZvaCapGroup;
  int status = -1;
  EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(mfile_lost_cause(handle_), MFILE_NOT_LOST);
  EXPECT_EQ(Commands(), 0u);
  EXPECT_EQ(handle_->max_reg_size[REG_ACCESS_METHOD_GET], 0u);

  EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            ME_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Commands(), 1u);
  EXPECT_EQ(mget_max_reg_size(handle_, REG_ACCESS_METHOD_GET), 812u);
  ExpectSemaphoresFree();
}

TEST_F(RegAccessPathTest, RegisterStatusesFoldAndTransportCodesPassUnchanged) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  const struct {
    uint8_t reg_status;
    int code;
  } cases[] = {{2, ME_REG_ACCESS_VER_NOT_SUPP}, {7, ME_REG_ACCESS_BAD_PARAM}, {8, ME_REG_ACCESS_RES_NOT_AVLBL}, {0x20, ME_REG_ACCESS_BAD_CONFIG}, {0x24, ME_REG_ACCESS_LEN_TOO_SMALL}, {0x70, ME_REG_ACCESS_INTERNAL_ERROR}, {0x55, ME_REG_ACCESS_UNKNOWN_ERR}};
  uint8_t image[sim::kNicCapExtBytes] = {};
  for (const auto &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.reg_status));
    device().faults().RegisterStatus(sim::kRegNicCapExt, sim::kMethodGet, c.reg_status);
    int status = -1;
    EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                          sizeof image, &status),
              c.code);
    EXPECT_EQ(status, c.reg_status);
  }

  // A failed command is the result, whatever the frame's status field holds.
  device().faults().IcmdStatus(ICMD_OPCODE_ACCESS_REGISTER, 3);
  int status = 0;
  EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image,
                        sizeof image, &status),
            ME_ICMD_OPERATIONAL_ERROR);
  ExpectSemaphoresFree();
}

TEST_F(RegAccessPathTest, ArgumentsAreCheckedBeforeAnyAccess) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  uint8_t image[16] = {};
  int status = 0;
  EXPECT_EQ(maccess_reg(nullptr, 0xC011, 1, image, 16, 16, 16, &status), ME_BAD_PARAMS);
  EXPECT_EQ(maccess_reg(handle_, 0xC011, 1, nullptr, 16, 16, 16, &status), ME_BAD_PARAMS);
  EXPECT_EQ(maccess_reg(handle_, 0xC011, 1, image, 16, 16, 16, nullptr), ME_BAD_PARAMS);
  EXPECT_EQ(maccess_reg(handle_, 0xC011, 1, image, 0, 0, 0, &status), ME_BAD_PARAMS);
  for (int method : {0, 3, -1}) EXPECT_EQ(maccess_reg(handle_, 0xC011, method, image, 16, 16, 16, &status), 257);
  EXPECT_EQ(mget_max_reg_size(handle_, 3), 0u);
  EXPECT_EQ(Commands(), 0u);
  EXPECT_EQ(class_to_use, 1);
}

TEST_F(RegAccessPathTest, FrameBufferBoundsRefuseSizesThatDoNotFit) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  std::vector<uint8_t> payload(1024, 0);
  int status = 0;
  // 20 header bytes + 1004 fill the 1024-byte buffer; one more does not, in any of the
  // three sizes.
  const struct {
    uint32_t reg, read, write;
  } too_large[] = {{1005, 16, 16}, {16, 1005, 16}, {16, 16, 1005}, {16, 0xFFFFFFF0u, 16}};
  for (const auto &s : too_large) {
    SCOPED_TRACE(testing::Message() << s.reg << " " << s.read << " " << s.write);
    EXPECT_EQ(mreg_send_raw(handle_, 0xC011, 1, payload.data(), s.reg, s.read, s.write, &status), ME_BAD_PARAMS);
  }
  EXPECT_EQ(Commands(), 0u);
  // A frame that fits the buffer but not the mailbox is the command interface's refusal.
  EXPECT_EQ(mreg_send_raw(handle_, 0xC011, 1, payload.data(), 1004, 1004, 1004, &status), ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(Commands(), 0u);
}

TEST_F(RegAccessPathTest, TracesWithKivDebug) {
  ASSERT_NE(Open(Road::kVsec), nullptr);
  env_.Set("KIV_DEBUG", "1");
  uint8_t image[sim::kNicCapExtBytes] = {};
  image[1] = sim::kZvaCapGroup;
  int status = 0;
  testing::internal::CaptureStderr();
  EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, 1, image, sizeof image, sizeof image, sizeof image, &status),
            ME_OK);
  device().faults().RegisterStatus(sim::kRegNicCapExt, sim::kMethodGet, 7);
  EXPECT_EQ(maccess_reg(handle_, sim::kRegNicCapExt, 1, image, sizeof image, sizeof image, sizeof image, &status),
            ME_REG_ACCESS_BAD_PARAM);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("Sending Access Register:\nRegister ID: 0xc011\nRegister Size: 128 bytes\n"
                                      "Method: GET\n"));
  EXPECT_THAT(err, testing::HasSubstr("AccessRegister Sent Successfully!\n"));
  EXPECT_THAT(err, testing::HasSubstr("AccessRegister Failed!\nMad Status: 0x00000000\nRegister Status: 0x00000007\n"));
}

}  // namespace reg_access_path_test
