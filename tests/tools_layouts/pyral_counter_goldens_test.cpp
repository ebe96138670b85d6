// Golden images of the shared-buffer and counter registers: the bytes a packed structure
// writes and the bytes it leaves as the caller's image had them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_counter_goldens_test {

using layout_goldens::Bytes;
using layout_goldens::Pack;
using layout_goldens::Slice;

TEST(PyralCounterGoldens, SharedBufferWords) {
  pyral_sbcm sbcm{};
  sbcm.local_port = 5;
  sbcm.pg_buff = 3;
  sbcm.dir = 1;
  EXPECT_EQ(Slice(Pack(pyral_sbcm_pack, sbcm, 40, 0x00), 0, 4), (Bytes{0x00, 0x05, 0x03, 0x01}));

  pyral_sbpr sbpr{};
  sbpr.max_buff_occupancy = 0xFFFFFF;
  sbpr.clr = 1;
  EXPECT_EQ(Slice(Pack(pyral_sbpr_pack, sbpr, 20, 0x00), 0x10, 4), (Bytes{0x80, 0xFF, 0xFF, 0xFF}));
  // Bits 30:24 of that word keep what the caller's image had.
  sbpr.clr = 0;
  EXPECT_EQ(Slice(Pack(pyral_sbpr_pack, sbpr, 20, 0x00), 0x10, 4), (Bytes{0x00, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(Slice(Pack(pyral_sbpr_pack, sbpr, 20, 0x5A), 0x10, 4), (Bytes{0x5A, 0xFF, 0xFF, 0xFF}));
}

TEST(PyralCounterGoldens, PortCountersHeader) {
  pyral_ppcnt_reg ppcnt{};
  ppcnt.swid = 1;
  ppcnt.local_port = 0x11;
  ppcnt.pnat = 1;
  ppcnt.grp = 0x10;
  ppcnt.clr = 1;
  ppcnt.prio_tc = 3;
  const Bytes image = Pack(pyral_ppcnt_reg_pack, ppcnt, 256, 0x00);
  EXPECT_EQ(Slice(image, 0, 8), (Bytes{0x01, 0x11, 0x40, 0x10, 0x80, 0x00, 0x00, 0x03}));
}

// A packed RICNT carries its counter set's last member only: bytes 8 to 167.
TEST(PyralCounterGoldens, RouterCountersPackTheirLastMemberOnly) {
  pyral_ricnt ricnt;
  std::memset(&ricnt, 0xFF, sizeof ricnt);
  const Bytes image = Pack(pyral_ricnt_pack, ricnt, 256, 0x00);
  EXPECT_EQ(Slice(image, 8, 160), Bytes(160, 0xFF));
  EXPECT_EQ(Slice(image, 168, 88), Bytes(88, 0x00));
}

}  // namespace pyral_counter_goldens_test
