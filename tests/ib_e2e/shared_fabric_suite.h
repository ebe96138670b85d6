// A test suite whose tests share one simulated fabric, brought up once for the suite (one
// OpenSM sweep), each test on a fresh adapter.
#ifndef BRENMOOR_TESTS_IB_E2E_SHARED_FABRIC_SUITE_H
#define BRENMOOR_TESTS_IB_E2E_SHARED_FABRIC_SUITE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ib_e2e/simulated_fabric.h"

namespace ib_e2e {

// Suite brings the fabric up with the responder's model of Suite::FabricModel(). Every test
// starts with that model on a fresh adapter (the responder started afresh, its journal
// empty) and the fabric's first /etc/kiv/kiv.conf; every test skips, saying why, where no
// fabric can be simulated on this machine.
template <typename Suite>
class SharedFabricSuite : public ::testing::Test {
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
    const std::string reason = FabricUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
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
