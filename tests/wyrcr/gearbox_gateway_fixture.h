// The Corvid gearbox's command gateway modelled on the simulated adapter's CR space: the
// adapter takes the gearbox's hardware id, the gateway base sits at 0x90010, and a go (bit 31)
// written to the control word completes at once with the chosen status and bits 8-14 set to
// 0x55.
#ifndef BRENMOOR_TESTS_WYRCR_GEARBOX_GATEWAY_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_GEARBOX_GATEWAY_FIXTURE_H

#include <stdint.h>

#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace gearbox_test {

constexpr uint32_t kBase = 0x80000;
constexpr uint32_t kCtrl = kBase + 0x100;
constexpr uint32_t kReply = kBase + 0x104;

class GearboxGatewayTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    sim::AdapterOptions options;
    options.device.hw_id = HW_ID_CORVID_GEARBOX;
    ASSERT_NE(Open(icmd_test::Road::kCrMapped, options), nullptr);
    device().Poke(2, 0x90010, kBase);
    device().Space(2).HookWord(
        kCtrl, [this](uint32_t, sim::AccessorId) { return ctrl_; },
        [this](uint32_t, uint32_t value, sim::AccessorId) {
          writes_.push_back(value);
          ctrl_ = (value & 0x80000000u) ? (status_ << 28) | (0x55u << 8) : value;
        });
  }
  void TearDown() override {
    if (handle_) handle_->gearbox = gearbox_params{};
    IcmdTest::TearDown();
  }

  // The handle as a gearbox device reached through the USB adapter.
  void BehindUsbAdapter() {
    handle_->gearbox.is_gearbox_device = 1;
    handle_->gearbox.gearbox_path = 1;
  }

  uint32_t ctrl_ = 0;
  uint32_t status_ = 0;
  std::vector<uint32_t> writes_;  // every word written to the control word
};

}  // namespace gearbox_test

#endif
