// Retimer names ("_rt" and the chip's port and index): the retimer step fills the handle's
// retimer block, the open goes on with the node in front of the suffix, the chip opens
// through the cables plug-in, and the handle reads and writes it. Over the USB adapter the
// retimer answers at secondary address 0x50 and the adapter is not probed.
#include <errno.h>
#include <string.h>

#include <gtest/gtest.h>

#include "tests/wyrcr/i2c_road_fixture.h"
#include "tests/wyrcr/plugin_fixture.h"

namespace {

using handle_test::Closer;

class RetimerOpenTest : public usb_test::I2cRoadTest {
 protected:
  void SetUp() override {
    I2cRoadTest::SetUp();
    Adapter();
    plugin_test::Install(tree_, plugin_test::kCordletPath, BRENMOOR_STANDIN_CORDLET);
  }
  plugin_test::PluginEnvironment env_;
};

TEST_F(RetimerOpenTest, RetimerNamesOpenAndRead) {
  struct Case {
    const char *name;
    int adapter_index;
    int over_usb;
    uint8_t secondary;  // of the retimer, over the adapter
  };
  const Case cases[] = {
      {"/dev/zun/wyr4129_pciconf0_rt2_3", -1, 0, 0},
      {"wyrusb-0_rt1", 0, 1, 0x50},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mfile *h = mopen_adv(c.name, 0xFFFFFFFF);
    ASSERT_NE(h, nullptr) << strerror(errno);
    Closer closer{h};
    const retimer_params &r = h->retimer;
    EXPECT_STREQ(r.retimer_name, c.name);
    EXPECT_EQ(r.retimer_addr_width, 4);
    EXPECT_EQ(r.retimer_adapter_index, c.adapter_index);
    EXPECT_EQ(r.retimer_over_usb, c.over_usb);
    EXPECT_EQ(r.retimer_i2c_secondary, c.secondary);
    EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_CABLE_CHIP));
    EXPECT_EQ(mwrite4(h, 8, 0x5EC0FFEE), 4);
    uint32_t word = 0;
    EXPECT_EQ(mread4(h, 8, &word), 4);
    EXPECT_EQ(word, 0x5EC0FFEEu);
  }
}

}  // namespace
