// The simulated I2C bus on its own: what the recorder sees, NACK for absent targets, the
// word target's offset pointer over CR space and the EEPROM's wrapping pointer.
#include <gtest/gtest.h>

#include "sim/device.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_targets.h"

namespace i2c_bus_test {

using Kind = sim::I2cEvent::Kind;

std::vector<Kind> Kinds(const sim::I2cBus &bus) {
  std::vector<Kind> kinds;
  for (const sim::I2cEvent &e : bus.Events()) kinds.push_back(e.kind);
  return kinds;
}

TEST(I2cBusTest, AbsentTargetIsNackedAndHearsNothing) {
  sim::I2cBus bus;
  auto eeprom = std::make_shared<sim::I2cEeprom>();
  bus.Attach(0x50, eeprom);
  EXPECT_FALSE(bus.Start(0x51, false));
  EXPECT_FALSE(bus.Write(0x00));
  EXPECT_FALSE(bus.Write(0x77));
  EXPECT_EQ(bus.Read(), 0xFF);  // the idle bus
  bus.Stop();
  EXPECT_EQ(Kinds(bus), (std::vector<Kind>{Kind::kStart, Kind::kNack, Kind::kWrite, Kind::kNack, Kind::kWrite,
                                           Kind::kNack, Kind::kRead, Kind::kStop}));
  EXPECT_EQ(eeprom->bytes(), std::vector<uint8_t>(256, 0));
}

TEST(I2cBusTest, WordTargetKeepsItsPointerBetweenTransfers) {
  auto device = std::make_shared<sim::Device>();
  sim::I2cBus bus;
  bus.Attach(0x48, std::make_shared<sim::I2cCrTarget>(device));
  // Offset 0x00001000, then two words.
  ASSERT_TRUE(bus.Start(0x48, false));
  for (uint8_t b : {0x00, 0x00, 0x10, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}) ASSERT_TRUE(bus.Write(b));
  bus.Stop();
  EXPECT_EQ(device->Peek(2, 0x1000), 0x11223344u);
  EXPECT_EQ(device->Peek(2, 0x1004), 0x55667788u);
  // Point at 0x1002 and read across the word boundary; a read without offset goes on.
  ASSERT_TRUE(bus.Start(0x48, false));
  for (uint8_t b : {0x00, 0x00, 0x10, 0x02}) bus.Write(b);
  ASSERT_TRUE(bus.Start(0x48, true));
  std::vector<uint8_t> got;
  for (int i = 0; i < 4; ++i) got.push_back(bus.Read());
  bus.Stop();
  ASSERT_TRUE(bus.Start(0x48, true));
  got.push_back(bus.Read());
  bus.Stop();
  EXPECT_EQ(got, (std::vector<uint8_t>{0x33, 0x44, 0x55, 0x66, 0x77}));
}

TEST(I2cBusTest, EepromPointerWraps) {
  sim::I2cBus bus;
  auto eeprom = std::make_shared<sim::I2cEeprom>();
  bus.Attach(0x50, eeprom);
  bus.Start(0x50, false);
  for (uint8_t b : {0xFF, 0xA1, 0xA2}) bus.Write(b);
  bus.Stop();
  EXPECT_EQ(eeprom->bytes()[0xFF], 0xA1);
  EXPECT_EQ(eeprom->bytes()[0x00], 0xA2);
}

}  // namespace i2c_bus_test
