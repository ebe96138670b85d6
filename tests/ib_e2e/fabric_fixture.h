// The in-band tests' one set-up: every test skips, saying why, where no fabric can be
// simulated on this machine; a test brings up a fabric of its own (BringUpFabric), or its
// suite shares one (SharedFabricSuite).
#ifndef BRENMOOR_TESTS_IB_E2E_FABRIC_FIXTURE_H
#define BRENMOOR_TESTS_IB_E2E_FABRIC_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ib_e2e/simulated_fabric.h"

namespace ib_e2e {

class FabricFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = FabricUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  // A fabric of the test's own with the responder's model options `model`, brought down
  // when the test ends; for a test whose fabric cannot be shared (a client killed on it
  // stays registered with the fabric simulator) or is its whole subject.
  SimulatedFabric &BringUpFabric(const std::vector<std::string> &model = {}) {
    own_fabric_ = std::make_unique<SimulatedFabric>(model);
    return *own_fabric_;
  }

 private:
  std::unique_ptr<SimulatedFabric> own_fabric_;
};

// Suite's tests share one fabric, brought up once for the suite (one OpenSM sweep) with the
// responder's model of Suite::FabricModel(). Every test starts with that model on a fresh
// adapter (the responder started afresh, its journal empty) and the fabric's first
// /etc/kiv/kiv.conf.
template <typename Suite>
class SharedFabricSuite : public FabricFixture {
 protected:
  static void SetUpTestSuite() {
    if (FabricUnavailableReason().empty()) fabric_ = new SimulatedFabric(Suite::FabricModel());
    fresh_ = true;
  }
  static void TearDownTestSuite() {
    delete fabric_;
    fabric_ = nullptr;
  }
  void SetUp() override {
    FabricFixture::SetUp();
    if (IsSkipped()) return;
    ASSERT_NE(fabric_, nullptr);
    // The suite's first test finds the fabric as it came up.
    if (!fresh_) {
      fabric_->RestartResponder(Suite::FabricModel());
      fabric_->WriteKivConf(SimulatedFabric::kFirstKivConf);
    }
    fresh_ = false;
  }

  static inline SimulatedFabric *fabric_ = nullptr;
  static inline bool fresh_ = false;
};

}  // namespace ib_e2e

#endif
