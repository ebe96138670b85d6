// The Corvid gearbox's command gateway (sim/corvid_gateway.h) on the simulated adapter's CR
// space: the adapter takes the gearbox's hardware id, and a go written to the control word
// completes at once with the chosen status and 0x55 as the reply's first word.
#ifndef BRENMOOR_TESTS_WYRCR_GEARBOX_GATEWAY_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_GEARBOX_GATEWAY_FIXTURE_H

#include <stdint.h>

#include <memory>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/corvid_gateway.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace gearbox_test {

constexpr uint32_t kBase = sim::kCorvidGatewayDefaultBase;
constexpr uint32_t kCtrl = kBase + 0x100;
constexpr uint32_t kReply = kBase + 0x104;

class GearboxGatewayTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    sim::AdapterOptions options;
    options.device.hw_id = HW_ID_CORVID_GEARBOX;
    ASSERT_NE(Open(icmd_test::Road::kCrMapped, options), nullptr);
    gateway_ = std::make_unique<sim::CorvidGateway>(device());
    gateway_->set_reply_word(0x55);
  }
  void TearDown() override {
    if (handle_) handle_->gearbox = gearbox_params{};
    IcmdTest::TearDown();
    gateway_.reset();
  }

  // The handle as a gearbox device reached through the USB adapter.
  void BehindUsbAdapter() {
    handle_->gearbox.is_gearbox_device = 1;
    handle_->gearbox.gearbox_path = 1;
  }
  // Every word written to the control word.
  const std::vector<uint32_t> &writes() const { return gateway_->control_writes(); }

  std::unique_ptr<sim::CorvidGateway> gateway_;
};

}  // namespace gearbox_test

#endif
