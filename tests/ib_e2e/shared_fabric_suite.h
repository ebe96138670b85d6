// A test suite whose tests share one simulated fabric, brought up once for the suite.
#ifndef BRENMOOR_TESTS_IB_E2E_SHARED_FABRIC_SUITE_H
#define BRENMOOR_TESTS_IB_E2E_SHARED_FABRIC_SUITE_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ib_e2e/simulated_fabric.h"

namespace ib_e2e {

// Suite brings the fabric up with the responder's model of Suite::FabricModel(); every test
// skips, saying why, where no fabric can be simulated on this machine.
template <typename Suite>
class SharedFabricSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (FabricUnavailableReason().empty()) fabric_ = new SimulatedFabric(Suite::FabricModel());
  }
  static void TearDownTestSuite() {
    delete fabric_;
    fabric_ = nullptr;
  }
  void SetUp() override {
    const std::string reason = FabricUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_NE(fabric_, nullptr);
  }

  static inline SimulatedFabric *fabric_ = nullptr;
};

}  // namespace ib_e2e

#endif
