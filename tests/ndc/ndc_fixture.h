// NDC adapter objects against the scripted adapter: a temporary system tree as the seam's
// root (the log directory lives there), the adapter's node at "/dev/ndc-0" (simulated on
// the seam's virtual clock, or a pseudo-terminal linked there inside the tree), and a
// simulated I2C bus with an EEPROM at 0x50. The product's clock is the seam's virtual one
// throughout. Environment variables set by a test are restored afterwards.
#ifndef BRENMOOR_TESTS_NDC_NDC_FIXTURE_H
#define BRENMOOR_TESTS_NDC_NDC_FIXTURE_H

#include <stdlib.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "platform/platform_test.h"
#include "sim/i2c_targets.h"
#include "tests/ndc/fake_ndc.h"
#include "tests/support/temp_tree.h"

namespace ndc_test {

inline constexpr const char *kNode = "/dev/ndc-0";
// A transaction time-out (in microseconds) no wait for a pseudo-terminal's thread can reach.
inline constexpr const char *kGenerousTimeout = "120000000";

using Bytes = std::vector<uint8_t>;

class NdcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tree_.Dir("/var/log/kiv");
    tree_.Dir("/dev");
    plat_test::RecordSleeps(true);
    eeprom_ = std::make_shared<sim::I2cEeprom>();
    bus_->Attach(0x50, eeprom_);
    for (const char *name : {"NDC_TRANSACTION_TIMEOUT", "NDC_DEBUG_I2C_BUS", "KIV_PRINT_LOG"}) {
      const char *value = getenv(name);
      saved_env_[name] = value ? std::optional<std::string>(value) : std::nullopt;
      unsetenv(name);
    }
  }
  void TearDown() override {
    device_.reset();
    fake_.reset();
    for (const auto &[name, value] : saved_env_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
    plat_test::ResetAll();
  }

  // Starts the scripted adapter behind the node.
  FakeNdc &Adapter(Line line = Line::kVirtual) {
    fake_.reset();
    fake_ = std::make_unique<FakeNdc>(line, line == Line::kVirtual ? kNode : tree_.Real(kNode), bus_);
    return *fake_;
  }
  // The adapter object on the node (constructed after the test's environment is set).
  kiv_core::NDCDevice &Device() {
    std::string name = kNode;
    device_ = std::make_unique<kiv_core::NDCDevice>(name, COMMUNICATION_TYPE_NDC);
    return *device_;
  }
  // The message of the KivGeneralException that `call` throws; "" when it throws none.
  template <typename Call>
  static std::string Failure(Call call) {
    try {
      call();
    } catch (const kiv_core::KivGeneralException &e) {
      EXPECT_EQ(e.GetErrorCode(), 0);
      return e.what();
    }
    return "";
  }

  test_support::TempTree tree_;
  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
  std::shared_ptr<sim::I2cEeprom> eeprom_;
  std::unique_ptr<FakeNdc> fake_;
  std::unique_ptr<kiv_core::NDCDevice> device_;
  std::map<std::string, std::optional<std::string>> saved_env_;
};

}  // namespace ndc_test

#endif
