// The direct frame of a gearbox reached through the USB adapter: payload, then a trailer
// with the register id and method, sent through the gearbox's command gateway. The
// simulated adapter takes the gearbox's hardware id and carries the simulated gateway.
#include <string.h>

#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/gearbox/gearbox_gateway_fixture.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using gearbox_test::kCtrl;
using gearbox_test::kReply;

class RegAccessGearboxFrameTest : public gearbox_test::GearboxGatewayTest {
 protected:
  void SetUp() override {
    GearboxGatewayTest::SetUp();
    BehindUsbAdapter();
  }
  size_t commands() const { return writes().size(); }
};

TEST_F(RegAccessGearboxFrameTest, PayloadThenTrailerOutAndStatusThenPayloadBack) {
  device().Poke(2, kReply, 0xAABBCCDD);
  uint8_t data[4] = {1, 2, 3, 4};
  int status = -1;
  ASSERT_EQ(mreg_send_raw(handle_, 0x9031, REG_ACCESS_METHOD_SET, data, 4, 4, 4, &status), ME_OK);
  // Written: the payload word, then (reg_id << 16) | (method << 8).
  EXPECT_EQ(device().Peek(2, kCtrl - 8), 0x01020304u);
  EXPECT_EQ(device().Peek(2, kCtrl - 4), 0x90310200u);
  // Back: the first 4 bytes are the status word, the payload follows.
  EXPECT_EQ(status, 0x55);
  EXPECT_THAT(std::vector<uint8_t>(data, data + 4), ::testing::ElementsAre(0xAA, 0xBB, 0xCC, 0xDD));
}

TEST_F(RegAccessGearboxFrameTest, SizesBeyondTheBufferAreRefusedBeforeSending) {
  std::vector<uint8_t> data(1024, 0);
  int status = 0;
  EXPECT_EQ(mreg_send_raw(handle_, 0x9031, 1, data.data(), 1021, 16, 16, &status), ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(mreg_send_raw(handle_, 0x9031, 1, data.data(), 16, 1021, 16, &status), ME_BAD_PARAMS);
  EXPECT_EQ(mreg_send_raw(handle_, 0x9031, 1, data.data(), 16, 16, 1021, &status), ME_BAD_PARAMS);
  EXPECT_EQ(commands(), 0u);
  // 1020 bytes fill the buffer; the gateway itself carries less.
  EXPECT_EQ(mreg_send_raw(handle_, 0x9031, 1, data.data(), 1020, 1020, 1020, &status), ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_EQ(commands(), 0u);
}

}  // namespace
