// The user-level system of the handle tests made ready for an in-band open: the
// configuration without key lookup, the in-band log folder and the libibmad double, with the
// object layer's logger dropped after each test.
#ifndef BRENMOOR_TESTS_IB_INBAND_UL_FIXTURE_H
#define BRENMOOR_TESTS_IB_INBAND_UL_FIXTURE_H

#include "kiv_core/kiv_core_utils/Logger.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/support/inband_tree.h"
#include "tests/wyrcr/ul_fixture.h"

namespace ib_test {

class InbandUlTest : public ul_test::UlTest {
 protected:
  void SetUp() override {
    UlTest::SetUp();
    test_support::PrepareInbandTree(tree_);
  }
  void TearDown() override {
    kiv_core::Logger::DeleteInstance();
    UlTest::TearDown();
  }

  IbmadDouble double_;
};

}  // namespace ib_test

#endif
