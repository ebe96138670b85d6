// The simulated gateways and engine driven word by word: what they refuse as protocol
// violations, so the host tests that expect none can trust the silence.
#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/device.h"
#include "sim/i2c_engine.h"
#include "sim/i2c_master_gateway.h"
#include "sim/i2c_targets.h"
#include "sim/smbus_gateway.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

constexpr uint32_t kCr = 2;

class GatewaysByHandTest : public ::testing::Test {
 protected:
  void SetUp() override { bus_->Attach(0x50, std::make_shared<sim::I2cEeprom>()); }
  void W(uint32_t address, uint32_t value) { ASSERT_TRUE(device_.Write(kCr, address, value, 1)); }
  uint32_t R(uint32_t address) {
    uint32_t v = 0;
    EXPECT_TRUE(device_.Read(kCr, address, &v, 1));
    return v;
  }
  std::vector<std::string> Violations() { return device_.protocol().Violations(); }

  sim::Device device_;
  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
};

TEST_F(GatewaysByHandTest, SmbusCommandsNeedLockSetUpAndTheirForm) {
  sim::SmbusGateway gw(device_, bus_);
  const uint32_t s = gw.address();
  W(s, 0x40080008 | 0x50 << 12);  // a read without the lock, before the set-up
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("without the lock"), HasSubstr("before the gateway was set up")));
  device_.protocol().Clear();
  W(s + 0x310, 0);
  W(0xF4200 + 0x324, 0x80);
  W(s, R(s + 4) | 1u << 31);
  EXPECT_TRUE(gw.locked());
  W(s, 0x40080008 | 0x50 << 12 | 4 << 4);  // five bytes: bit 6
  W(s, 0x50000008 | 0x50 << 12);           // a write of no bytes
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("outside its form"), HasSubstr("outside its form")));
  device_.protocol().Clear();
  // A transaction nobody acknowledges leaves the NACK bit set until the host clears it.
  W(s + 0x80, 0x51u << 25 | 0x10 << 16);
  W(s, 0x50000008 | 0x51 << 12 | 1 << 21);
  EXPECT_EQ(R(s + 0x108) & 2, 2u);
  W(s + 0x80, 0x50u << 25 | 0x10 << 16);
  W(s, 0x50000008 | 0x50 << 12 | 1 << 21);
  EXPECT_EQ(R(s + 0x108) & 2, 2u);
  W(s, R(s + 4) & ~(1u << 31));
  EXPECT_FALSE(gw.locked());
  EXPECT_THAT(Violations(), ElementsAre());
}

TEST_F(GatewaysByHandTest, MasterRunsOnlyWhenEnabledAndAnswersItsFaults) {
  sim::I2cMasterGatewayOptions options;
  options.repeat_transactions = 1;
  sim::I2cMasterGateway gw(device_, bus_, options);
  W(0xF0180 + 4, 0x10000000);
  W(0xF0180, 0x40000000 | 0x50);
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("while disabled")));
  EXPECT_EQ(R(0xF0180) >> 16 & 7, 5u);
  W(0xF018C, 1u << 22);
  W(0xF0180, 0x40000000 | 0x50);  // the first transaction answers 6 and stays off the bus
  EXPECT_EQ(R(0xF0180) >> 16 & 7, 6u);
  W(0xF0180, 0x60000000 | 0x50);
  W(0xF0180, 0x40000000 | 0x50);
  EXPECT_EQ(R(0xF0180) >> 16 & 7, 7u);
  W(0xF0180, 0x60000000 | 0x50);
  EXPECT_EQ(bus_->Events().size(), 3u);  // START, the byte, STOP
  W(0xF0180, 0x40000000 | 0x50 | 1u << 10);
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("while disabled"), HasSubstr("unknown bits")));
}

TEST_F(GatewaysByHandTest, EngineRefusesUnknownWordsAndBytesWhileTheGatewayIsOn) {
  sim::I2cEngine engine(device_, bus_);
  device_.Poke(kCr, sim::kEngineControl, sim::kEngineControlBit);
  W(0xF01F4, 0xA0);
  W(0xF01F0, 0x60500000);  // not enabled, the gateway on
  W(0xF01F0, 0x12345678);
  EXPECT_THAT(Violations(), ElementsAre(HasSubstr("not enabled"), HasSubstr("gateway is on"),
                                        HasSubstr("command 0x12345678")));
  EXPECT_TRUE(engine.in_transaction());
  EXPECT_EQ(R(0xF0260), 1u << 24 | 1u << 22);  // done, acknowledged
  W(0xF01F0, 0x40800000);                      // the close ends what is open
  EXPECT_FALSE(engine.in_transaction());
}

}  // namespace
