// Files and directories an open by LID reads beside many functions that have nothing to do
// with it: the same beside the maker's functions, and one file (its vendor) more for each
// function of another vendor that the user-level search for the maker's first function
// meets on its way.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/ib/inband_ul_fixture.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/wyrcr/ul_fixture.h"
#include "wyrcr/wyrcr.h"

namespace {

// A thousand functions of each kind fill several of the directory reader's 16 KB buffers.
constexpr int kUnrelatedFunctions = 1000;

class InbandOpenFiles : public ib_test::InbandUlTest {
 protected:
  // One open of "lid-5" and its close in a new process (user-level mode not yet decided).
  uint64_t OpensOfANewProcess() {
    plat_test::ResetCaches();
    plat_test::ResetOpenCounts();
    mfile *h = mopen("lid-5");
    EXPECT_NE(h, nullptr) << strerror(errno);
    mclose(h);
    return plat_test::Opens().total();
  }
};

TEST_F(InbandOpenFiles, OtherVendorsFunctionsCostTheirVendorFileAlone) {
  const uint64_t alone = OpensOfANewProcess();
  EXPECT_EQ(alone, 6u);  // the figure with nothing else on the host
  test_support::AddExtraFunctions(pci_, 0, kUnrelatedFunctions);
  EXPECT_EQ(OpensOfANewProcess(), alone);
  test_support::AddOtherVendorFunctions(pci_, 0, kUnrelatedFunctions);
  const size_t slots = test_support::OtherVendorSlotsBeforeTheMakers(tree_);
  EXPECT_EQ(OpensOfANewProcess(), alone + slots);

  // Without a function of the maker's, every other vendor's function is read once.
  ASSERT_EQ(unlink(tree_.Real(std::string("/sys/bus/pci/devices/") + ul_test::kAddress).c_str()), 0);
  for (int i = 0; i < kUnrelatedFunctions; ++i)
    ASSERT_EQ(unlink(tree_.Real("/sys/bus/pci/devices/" + test_support::SpreadAddress(0x10, i)).c_str()), 0);
  const size_t every_slot = test_support::OtherVendorSlotsBeforeTheMakers(tree_);
  ASSERT_EQ(every_slot, static_cast<size_t>(kUnrelatedFunctions / 8));
  EXPECT_EQ(OpensOfANewProcess(), alone - 2 + every_slot);  // less the adapter's vendor and device
}

}  // namespace
