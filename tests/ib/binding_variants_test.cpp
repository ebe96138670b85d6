// Construction of the binding against the other variants of the libibmad double: each
// suite runs in a ctest entry whose LD_LIBRARY_PATH leads to its variant.
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "tests/ib/ibmad_double_controls.h"

namespace {

class IbmadVariant : public ::testing::Test {
 protected:
  void TearDown() override { kiv_core::Logger::DeleteInstance(); }
};

// "libibmad.so.5" does not load (an empty file stands there): "libibmad.so.12" serves.
using IbmadFallback = IbmadVariant;
TEST_F(IbmadFallback, SecondSonameLoadsWhenTheFirstDoesNot) {
  ib_test::IbmadDouble library("libibmad.so.12");
  LibIBMadWrapper binding;
  int classes[] = {0x01};
  binding.RPCOpenPort(nullptr, 0, classes, 1);
  EXPECT_EQ(library.OpenPorts(), 1);
  binding.RPCClosePort();
  EXPECT_EQ(library.Functions(),
            (std::vector<std::string>{"mad_rpc_open_port", "mad_rpc_close_port"}));
}

// The library lacks smp_mkey_set: every function is required, construction fails.
using IbmadMissingSymbol = IbmadVariant;
TEST_F(IbmadMissingSymbol, MissingFunctionFailsTheConstruction) {
  try {
    LibIBMadWrapper binding;
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument &error) {
    EXPECT_EQ(std::string(error.what()), "Failed to get the function addresssmp_mkey_set");
  }
}

using IbmadAbsent = IbmadVariant;
TEST_F(IbmadAbsent, NeitherSonameLoads) {
  try {
    LibIBMadWrapper binding;
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "Failed to Load LibIBMad shared object!");
  }
}

}  // namespace
