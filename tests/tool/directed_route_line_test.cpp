// The tool's close of an in-band handle whose directed route refused a register as too large:
// it names the route's limit and the device, the device's name escaped, on a line of its own
// also after a listing that left its line open. The node is the
// simulated adapter's MAD firmware behind the libibmad double (this suite's ctest entry
// puts the double first on the library path).
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "sim/device.h"
#include "sim/mad_firmware.h"
#include "sim/zva_firmware.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/support/temp_tree.h"
#include "tests/tool/zva_device_fixture.h"
#include "tests/support/inband_tree.h"
#include "tool/device_handle.h"
#include "tool/group_logic.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace directed_route_line_test {

constexpr const char *kRoute = "ibdr-0.1";
constexpr uint32_t kCapabilityBytes = 128;  // over the 44 bytes one SMP carries

class DirectedRouteLineTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    test_support::PrepareInbandTree(tree_);
    double_.Respond(&ib_test::RespondFromFirmware, &firmware_);
  }
  void TearDown() override {
    kiv_core::Logger::DeleteInstance();
    ToolTest::TearDown();
  }

  // A handle on the route whose register access was refused as too large.
  mfile *RefusedHandle() {
    mfile *handle = mopen(kRoute);
    EXPECT_NE(handle, nullptr);
    if (!handle) return nullptr;
    std::vector<uint8_t> image(kCapabilityBytes, 0);
    int status = -1;
    EXPECT_EQ(maccess_reg(handle, sim::kRegNicCapExt, REG_ACCESS_METHOD_GET, image.data(), kCapabilityBytes,
                          kCapabilityBytes, kCapabilityBytes, &status),
              ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT);
    return handle;
  }

  test_support::TempTree tree_;
  ib_test::IbmadDouble double_;
  sim::Device device_;
  sim::MadFirmware firmware_{device_, sim::MadFirmwareOptions{}};
  sim::ZvaFirmware zva_{device_};
};

TEST_F(DirectedRouteLineTest, NamesTheRoutesLimitAndTheDeviceEscaped) {
  reg_access_hca_nic_zva_hart_group_reg_ext group;
  memset(&group, 0, sizeof group);
  group.hart_group_id = 1;
  memcpy(group.hart_group_name, "new", 3);
  group.member_mask[0] = 1u << 5;
  struct Case {
    std::string name;
    std::string shown;
    bool after_listing;  // a listing left its line open before the close
  } cases[] = {{kRoute, kRoute, false},
               {std::string(kRoute) + "\x1b]0;t\x07\xc2\x9b", std::string(kRoute) + "\\x1B]0;t\\x07\\xC2\\x9B", false},
               {kRoute, kRoute, true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown + (c.after_listing ? " after a listing" : ""));
    mfile *handle = RefusedHandle();
    ASSERT_NE(handle, nullptr);
    max_num_zva_hart = 64;
    const std::string listing = c.after_listing ? tool_test::GroupDetails(1, "new", {5}) + "\n" : "";
    EXPECT_EQ(tool_test::Printed([&] {
                if (c.after_listing) hart_group_details_print(&group);
                close_device(handle, c.name.c_str());
              }),
              listing + "A directed route carries registers of at most 44 bytes: " + c.shown + "\n");
    reset_hart_tool_state();
  }
}

}  // namespace directed_route_line_test
