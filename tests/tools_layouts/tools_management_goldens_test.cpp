// Golden images of the management register layouts of the tools database: MDFCR, MJTAG
// and its one-byte transactions (bits counted inside their own byte), MGPIR (a 160-byte
// wrapper that writes only its first word), MDRCR and the union that packs MGPIR.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/tools_layouts.h"

namespace tools_management_goldens_test {

using layout_goldens::Bytes;
using layout_goldens::Pack;
using layout_goldens::Slice;

TEST(ToolsManagementGoldens, MdfcrAndMdrcrFields) {
  tools_mdfcr mdfcr{};
  mdfcr.device_type = 0x12;
  mdfcr.device_index = 0x345;
  mdfcr.all = 1;
  mdfcr.fw_status = 0xA;
  mdfcr.first_fw_status_device = 0x7;
  mdfcr.error_id = 0x1F;
  const Bytes image = Pack(tools_mdfcr_pack, mdfcr, tools_mdfcr_size());
  EXPECT_EQ(Slice(image, 0, 8), (Bytes{0x00, 0x00, 0x00, 0x12, 0x80, 0x00, 0x03, 0x45}));
  EXPECT_EQ(Slice(image, 12, 4), (Bytes{0x00, 0xA0, 0x00, 0x07}));
  EXPECT_EQ(image[38], 0xF8);
  tools_mdfcr back{};
  tools_mdfcr_unpack(&back, image.data());
  EXPECT_EQ(back.device_index, 0x345);
  EXPECT_EQ(back.error_id, 0x1F);

  tools_mdrcr mdrcr{};
  mdrcr.rst_op = 5;
  mdrcr.rst_status = 0xA;
  EXPECT_EQ(Slice(Pack(tools_mdrcr_pack, mdrcr, tools_mdrcr_size()), 12, 4), (Bytes{0x00, 0x0A, 0x00, 0x05}));
}

TEST(ToolsManagementGoldens, MjtagHeaderAndTransactionBytes) {
  ASSERT_EQ(tools_mjtag_size(), 44u);
  ASSERT_EQ(tools_jtag_transaction_size(), 1u);
  tools_mjtag reg{};
  reg.size = 3;
  reg.sequence_number = 5;
  reg.cmd = 2;
  reg.jtag_transaction_set[0] = {1, 1, 1};
  reg.jtag_transaction_set[1].tdo = 1;
  reg.jtag_transaction_set[39].tms = 1;

  // In a heap buffer with guard bytes behind the image: transaction 39 is byte 43 and
  // nothing past the image changes.
  const size_t guarded = tools_mjtag_size() + 16;
  std::vector<uint8_t> buffer(guarded, 0x00);
  std::memset(buffer.data() + tools_mjtag_size(), 0x5A, 16);
  tools_mjtag_pack(&reg, buffer.data());
  EXPECT_EQ(Slice(buffer, 0, 6), (Bytes{0x85, 0x00, 0x00, 0x03, 0x0B, 0x08}));
  EXPECT_EQ(buffer[43], 0x01);
  EXPECT_EQ(Slice(buffer, 44, 16), Bytes(16, 0x5A));

  // All ones: the reserved bits of a transaction byte do not show.
  std::vector<uint8_t> ones(guarded, 0xFF);
  tools_mjtag all{};
  tools_mjtag_unpack(&all, ones.data());
  EXPECT_EQ(all.size, 0xFF);
  EXPECT_EQ(all.sequence_number, 0xF);
  EXPECT_EQ(all.cmd, 0x3);
  for (const tools_jtag_transaction &t : all.jtag_transaction_set) {
    EXPECT_EQ(t.tms, 1);
    EXPECT_EQ(t.tdi, 1);
    EXPECT_EQ(t.tdo, 1);
  }
  // Packing zeros over ones clears exactly tms, tdi and tdo (bits 0, 1 and 3) of each byte.
  tools_mjtag zeros{};
  tools_mjtag_pack(&zeros, ones.data());
  for (size_t i = 4; i < 44; ++i) EXPECT_EQ(ones[i], 0xF4) << i;
}

TEST(ToolsManagementGoldens, MgpirWritesOnlyItsFirstWord) {
  ASSERT_EQ(tools_mgpir_size(), 160u);
  tools_mgpir reg{};
  reg.hw_info.num_of_devices = 0x21;
  reg.hw_info.devices_per_flash = 0x43;
  reg.hw_info.device_type = 0xF5;  // cut to the field's four bits
  Bytes over_ones = Pack(tools_mgpir_pack, reg, tools_mgpir_size(), 0xFF);
  EXPECT_EQ(Slice(over_ones, 0, 4), (Bytes{0xF5, 0x43, 0xFF, 0x21}));
  EXPECT_EQ(Slice(over_ones, 4, 156), Bytes(156, 0xFF));
  EXPECT_EQ(Slice(Pack(tools_mgpir_pack, reg, 160), 0, 4), (Bytes{0x05, 0x43, 0x00, 0x21}));
}

TEST(ToolsManagementGoldens, MiscRegPacksItsMgpirView) {
  ASSERT_EQ(tools_misc_reg_size(), 256u);
  tools_misc_reg reg;
  std::memset(&reg, 0, sizeof reg);
  reg.mdfcr.device_type = 0x12;
  reg.mdfcr.device_index = 0x345;
  reg.mdfcr.all = 1;
  reg.mdfcr.expected_fw_version = 0x11223344;
  const Bytes image = Pack(tools_misc_reg_pack, reg, 256, 0xEE);
  const Bytes mgpir = Pack(tools_mgpir_pack, reg.mgpir, 256, 0xEE);
  EXPECT_EQ(image, mgpir);
  EXPECT_EQ(Slice(image, 4, 252), Bytes(252, 0xEE));
}

}  // namespace tools_management_goldens_test
