// A WYRUSB adapter object over the simulated adapter: the adapter on the node
// "/dev/wyrusb-0" drives a simulated I2C bus with an EEPROM at 0x50; the log directory
// exists and USE_SEMAPHORE_WYRUSB is absent unless a test sets it.
#ifndef BRENMOOR_TESTS_WYRUSB_WYRUSB_FIXTURE_H
#define BRENMOOR_TESTS_WYRUSB_WYRUSB_FIXTURE_H

#include <stdlib.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/wyrusb/WYRUSBDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "platform/platform_test.h"
#include "sim/i2c_bus.h"
#include "sim/i2c_targets.h"
#include "sim/wyrusb_adapter.h"
#include "tests/support/temp_tree.h"

namespace wyrusb_test {

inline constexpr const char *kNode = "/dev/wyrusb-0";
inline constexpr const char *kSemaphoreSwitch = "USE_SEMAPHORE_WYRUSB";

class WyrusbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(kSemaphoreSwitch);
    tree_.Dir("/var/log/kiv");  // device objects log there
    bus_->Attach(0x50, eeprom_);
    adapter_ = sim::InstallWyrusbAdapter(bus_, kNode);
  }
  void TearDown() override {
    unsetenv(kSemaphoreSwitch);
    plat_test::RemoveHook(kNode);
    plat_test::ResetAll();
  }

  std::unique_ptr<kiv_core::WYRUSBDevice> Make() {
    std::string name = kNode;
    return std::make_unique<kiv_core::WYRUSBDevice>(name, COMMUNICATION_TYPE_WYRUSB);
  }
  // The message of what `action` throws ("" when it throws nothing).
  template <typename Action>
  static std::string Failure(Action action) {
    try {
      action();
    } catch (const kiv_core::KivGeneralException &e) {
      return e.what();
    }
    return "";
  }
  const std::vector<uint8_t> &LastRequest() { return adapter_->requests().back(); }

  test_support::TempTree tree_;
  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
  std::shared_ptr<sim::I2cEeprom> eeprom_ = std::make_shared<sim::I2cEeprom>();
  std::shared_ptr<sim::WyrusbAdapter> adapter_;
};

// Occurrences of `needle` in `text`.
inline int Count(const std::string &text, const std::string &needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
  return count;
}

}  // namespace wyrusb_test

#endif
