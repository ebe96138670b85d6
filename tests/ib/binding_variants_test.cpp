// Construction of the binding against the other variants of the libibmad double: each
// suite runs in a ctest entry whose LD_LIBRARY_PATH leads to its variant.
#include <cstdlib>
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
  // True when the loader searches the double's `variant` directory first.
  static bool InVariant(const std::string &variant) {
    const char *path = getenv("LD_LIBRARY_PATH");
    const std::string first = path ? std::string(path).substr(0, std::string(path).find(':')) : "";
    return first.size() >= variant.size() + 1 &&
           first.compare(first.size() - variant.size() - 1, std::string::npos, "/" + variant) == 0;
  }
};

#define REQUIRE_VARIANT(variant)                                                        \
  if (!InVariant(variant))                                                              \
  GTEST_SKIP() << "runs with LD_LIBRARY_PATH leading to the libibmad double's " variant \
                  " directory (its own ctest entry)"

// "libibmad.so.5" does not load (an empty file stands there): "libibmad.so.12" serves.
using IbmadFallback = IbmadVariant;
TEST_F(IbmadFallback, SecondSonameLoadsWhenTheFirstDoesNot) {
  REQUIRE_VARIANT("so12");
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
  REQUIRE_VARIANT("no_mkey_set");
  try {
    LibIBMadWrapper binding;
    ADD_FAILURE() << "no exception";
  } catch (const std::invalid_argument &error) {
    EXPECT_EQ(std::string(error.what()), "Failed to get the function addresssmp_mkey_set");
  }
}

using IbmadAbsent = IbmadVariant;
TEST_F(IbmadAbsent, NeitherSonameLoads) {
  REQUIRE_VARIANT("absent");
  try {
    LibIBMadWrapper binding;
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error &error) {
    EXPECT_STREQ(error.what(), "Failed to Load LibIBMad shared object!");
  }
}

}  // namespace
