// The tool's close of an in-band handle whose directed route refused a register as too large:
// it names the route's limit and the device, the device's name escaped. The node is the
// simulated adapter's MAD firmware behind the libibmad double (this suite's ctest entry
// puts the double first on the library path).
#include <memory>
#include <string>
#include <vector>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "sim/device.h"
#include "sim/mad_firmware.h"
#include "sim/zva_firmware.h"
#include "tests/ib/ibmad_double_controls.h"
#include "tests/support/temp_tree.h"
#include "tests/tool/tool_test_support.h"
#include "tool/device_handle.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace directed_route_line_test {

constexpr const char *kRoute = "ibdr-0.1";
constexpr uint32_t kCapabilityBytes = 128;  // over the 44 bytes one SMP carries

class DirectedRouteLineTest : public tool_test::ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    tree_.File("/etc/kiv/kiv.conf", "mkey_enable=no\n");
    tree_.Dir("/var/log/kiv");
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
  struct Case {
    std::string name;
    std::string shown;
  } cases[] = {{kRoute, kRoute}, {std::string(kRoute) + "\x1b]0;t\x07\xc2\x9b", std::string(kRoute) + "\\x1B]0;t\\x07\\xC2\\x9B"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shown);
    mfile *handle = RefusedHandle();
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(tool_test::Printed([&] { close_device(handle, c.name.c_str()); }),
              "A directed route carries registers of at most 44 bytes: " + c.shown + "\n");
  }
}

}  // namespace directed_route_line_test
