// PCI handles whose I2C blocks go through the adapter's own gateways: the simulated adapter
// with its I2C master and SMBus gateways over one simulated bus, an EEPROM at 0x50 on that
// bus, the configuration node opened. Sleeps are recorded, not waited.
#ifndef BRENMOOR_TESTS_WYRCR_I2C_GATEWAY_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_I2C_GATEWAY_FIXTURE_H

#include <stdlib.h>

#include <memory>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_master_gateway.h"
#include "sim/i2c_targets.h"
#include "sim/smbus_gateway.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/i2c/i2c_wire.h"
#include "wyrcr/wyrcr_i2c.h"

namespace i2c_test {

inline constexpr uint32_t kCr = 2;
inline constexpr uint8_t kEepromAddress = 0x50;

class I2cGatewayTest : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    plat_test::RecordSleeps(true);
  }
  void TearDown() override {
    Stop();
    for (const char *name : {"WYRCR_I2C_GW", "WYRCR_I2C_ARM_GW", "WYRCR_SMBUS_READ_IN_SINGLE_TRANS", "FORCE_I2C",
                             "FORCE_SMBUS"})
      unsetenv(name);
    HandleTest::TearDown();
  }

  // A fresh adapter reporting `hw_id` with both gateways and the EEPROM on a quiet bus, and
  // its configuration node opened (null when the open fails).
  mfile *Start(uint16_t hw_id, const sim::I2cMasterGatewayOptions &master = {},
               const sim::SmbusGatewayOptions &smbus = {}) {
    Stop();
    sim::AdapterOptions options;
    options.device.hw_id = hw_id;
    Adapter(options);
    master_ = std::make_unique<sim::I2cMasterGateway>(device(), bus_, master);
    smbus_ = std::make_unique<sim::SmbusGateway>(device(), bus_, smbus);
    eeprom_ = std::make_shared<sim::I2cEeprom>();
    bus_->Attach(kEepromAddress, eeprom_);
    h_ = Open(handle_test::kConfNode);
    bus_->ClearEvents();
    device().journal().Clear();
    plat_test::ClearSleeps();
    return h_;
  }
  void Stop() {
    if (h_) mclose(h_);
    h_ = nullptr;
    master_.reset();
    smbus_.reset();
    bus_ = std::make_shared<sim::I2cBus>();
  }

  std::vector<std::string> wire() const { return Wire(*bus_); }
  // The values written to one CR word, in order.
  std::vector<uint32_t> WritesTo(uint32_t address) {
    std::vector<uint32_t> values;
    for (const sim::JournalEntry &e : device().journal().Entries())
      if (e.kind == sim::JournalEntry::Kind::kWrite && e.space == kCr && e.address == address)
        values.push_back(e.value);
    return values;
  }
  size_t ReadsOf(uint32_t address) {
    size_t n = 0;
    for (const sim::JournalEntry &e : device().journal().Entries())
      if (e.kind == sim::JournalEntry::Kind::kRead && e.space == kCr && e.address == address) ++n;
    return n;
  }
  void ExpectNoViolations() { EXPECT_THAT(device().ProtocolViolations(), ::testing::IsEmpty()); }

  mfile *h_ = nullptr;
  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
  std::unique_ptr<sim::I2cMasterGateway> master_;
  std::unique_ptr<sim::SmbusGateway> smbus_;
  std::shared_ptr<sim::I2cEeprom> eeprom_;
};

}  // namespace i2c_test

#endif
