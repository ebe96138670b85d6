// A device's binding, open against the libibmad double, for the MAD objects built on it;
// and, on demand, the simulated adapter's MAD firmware answering the double's MADs.
#ifndef BRENMOOR_TESTS_IB_MAD_FIXTURE_H
#define BRENMOOR_TESTS_IB_MAD_FIXTURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "platform/platform_test.h"
#include "sim/device.h"
#include "sim/mad_firmware.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/support/inband_tree.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace ib_test {

// The calls in the double's journal that sent a MAD (not the port's time-out and key
// settings).
inline std::vector<ibmad_double_call> SentMads(IbmadDouble &double_) {
  std::vector<ibmad_double_call> mads;
  for (const ibmad_double_call &call : double_.Journal()) {
    const std::string name = call.function;
    if (name != "mad_rpc_set_timeout" && name != "smp_mkey_set") mads.push_back(call);
  }
  return mads;
}

class MadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Key lookup off: every key is 0.
    tree_.File(test_support::kKivConfPath, test_support::kKeysOffConf);
    binding_ = std::make_shared<LibIBMadWrapper>();
    int classes[] = {0x01, 0x81, 0x0A, 0x09};
    binding_->RPCOpenPort(nullptr, 0, classes, 4);
    binding_->RPCSetRetries(3);
    binding_->SetMadTimeout(1000);
    binding_->IBResolvePortIDStr("5", 0);
    binding_->InitializeKeys();
    double_.ClearJournal();
  }
  void TearDown() override {
    binding_->RPCClosePort();
    binding_.reset();
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }

  // The MADs that follow are answered by the simulated adapter's MAD firmware.
  sim::MadFirmware &Firmware(const sim::MadFirmwareOptions &options = {}) {
    device_ = std::make_unique<sim::Device>();
    firmware_ = std::make_unique<sim::MadFirmware>(*device_, options);
    double_.Respond(&RespondFromFirmware, firmware_.get());
    return *firmware_;
  }

  // The MADs sent so far (every call but the port's time-out and key settings).
  std::vector<ibmad_double_call> Mads() { return SentMads(double_); }
  std::vector<uint64_t> Timeouts() {
    std::vector<uint64_t> values;
    for (const ibmad_double_call &call : double_.Journal()) {
      if (std::string(call.function) == "mad_rpc_set_timeout") values.push_back(call.value);
    }
    return values;
  }

  test_support::TempTree tree_;
  IbmadDouble double_;
  std::shared_ptr<LibIBMadWrapper> binding_;
  std::unique_ptr<sim::Device> device_;
  std::unique_ptr<sim::MadFirmware> firmware_;
};

}  // namespace ib_test

#endif
