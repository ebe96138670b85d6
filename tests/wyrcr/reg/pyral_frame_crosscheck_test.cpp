// The switch layouts of the access-register frame and the ICMD control word against the
// framing and mailbox code that builds them: one wire format, described twice.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools_layouts/pyral_layouts.h"
#include "packets/access_reg_frame.h"
#include "packets/packets_layout.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/cmdif/icmd/wyrcr_icmd_cif_internal.h"

namespace pyral_frame_crosscheck_test {

using Bytes = std::vector<uint8_t>;

// Each row goes through both packers and the two 16-byte images are compared whole, so a field
// that one side shifts, narrows or swaps shows up even if each side could read back its own
// output.
TEST(PyralFrameCrossCheck, OperationTlvMatchesTheFramingCode) {
  // every field at its widest, and a mix, with transaction id 0 (where both views agree)
  const struct {
    // The second row sets every bit of each field: 0x7F is 7 bits of status, 0x7FF 11 bits of len,
    // 0x1F 5 bits of type. The third row mixes set and clear bits, which exposes an overlap that
    // all ones would hide.
    uint8_t status, dr;
    uint16_t len;
    uint8_t type, reg_class, method, r;
    uint16_t register_id;
  } cases[] = {
      {0, 0, 4, 1, 1, 1, 0, 0x8002},
      {0x7F, 1, 0x7FF, 0x1F, 0xFF, 0x7F, 1, 0xFFFF},
      {0x55, 0, 0x2AA, 0x0A, 0xA5, 0x2A, 1, 0xB001},
  };
  for (const auto &c : cases) {
    // Value initialization keeps the members not assigned below at zero, the transaction id among
    // them.
    OperationTlv framing{};
    framing.status = c.status, framing.dr = c.dr, framing.len = c.len, framing.Type = c.type;
    framing.class_ = c.reg_class, framing.method = c.method, framing.r = c.r;
    framing.register_id = c.register_id;
    Bytes expected(16, 0x00);
    OperationTlv_pack(&framing, expected.data());

    pyral_EMAD_oper_tlv layout{};
    layout.Status = c.status, layout.dr = c.dr, layout.len = c.len, layout.type = c.type;
    layout.class_ = c.reg_class, layout.Method = c.method, layout.r = c.r;
    layout.register_id = c.register_id;
    Bytes image(16, 0x00);
    pyral_EMAD_oper_tlv_pack(&layout, image.data());
    EXPECT_EQ(image, expected) << std::hex << c.register_id;

    pyral_EMAD_oper_tlv back{};
    // The layout unpacks the framing code's bytes, not its own image, so reading is checked across
    // the two descriptions as well.
    pyral_EMAD_oper_tlv_unpack(&back, expected.data());
    EXPECT_EQ(back.Method, c.method);
    EXPECT_EQ(back.register_id, c.register_id);
  }
}

TEST(PyralFrameCrossCheck, DataTlvAndFrameOffsetsMatchTheFramingCode) {
  for (uint16_t len : {uint16_t{4}, uint16_t{0x7FF}}) {
    reg_tlv framing{};
    framing.len = len;
    framing.Type = 3;
    Bytes expected(4, 0x00);
    reg_tlv_pack(&framing, expected.data());
    pyral_EMAD_data_tlv layout{};
    layout.tlv.len = len;
    layout.tlv.type = 3;
    Bytes image(4, 0x00);
    pyral_EMAD_data_tlv_pack(&layout, image.data());
    EXPECT_EQ(image, expected);
  }

  // a whole request built by the framing code unpacks into the frame layout
  const uint8_t payload[40] = {};
  Bytes frame(pyral_access_register_size(), 0x00);
  // This has to stop the test on failure, since the checks below read the frame it fills.
  ASSERT_EQ(access_reg_frame_pack(frame.data(), static_cast<uint32_t>(frame.size()), 0xB00C, 1,
                                  ACCESS_REG_REQUEST_CLASS, payload, sizeof payload),
            0);
  pyral_access_register access{};
  pyral_access_register_unpack(&access, frame.data());
  EXPECT_EQ(access.oper_tlv.register_id, 0xB00C);
  EXPECT_EQ(access.oper_tlv.type, 1);
  // The length counts 4-byte words: the 16-byte operation TLV gives 4.
  EXPECT_EQ(access.oper_tlv.len, 4);
  EXPECT_EQ(access.oper_tlv.class_, ACCESS_REG_REQUEST_CLASS);
  EXPECT_EQ(access.oper_tlv.Method, 1);
  EXPECT_EQ(access.data_tlv.tlv.len, access_reg_tlv_len(sizeof payload));
}

TEST(PyralFrameCrossCheck, ControlWordBitsMatchTheMailboxCode) {
  pyral_icmd_ctrl ctrl{};
  ctrl.busy = 1;
  ctrl.status = 0xA5;
  ctrl.opcode = ICMD_OPCODE_ACCESS_REGISTER;
  uint8_t image[4] = {};
  pyral_icmd_ctrl_pack(&ctrl, image);
  // The bytes are joined most significant first. Widening to uint32_t before the shift keeps a top
  // byte of 0x80 or more out of the sign bit of an int.
  const uint32_t word = (uint32_t{image[0]} << 24) | (uint32_t{image[1]} << 16) | (uint32_t{image[2]} << 8) | image[3];
  EXPECT_EQ((word >> ICMD_CTRL_BUSY_BIT) & 1u, 1u);
  EXPECT_EQ((word >> 8) & 0xFFu, 0xA5u);
  // No mask is needed: the opcode fills bits 31 to 16, above the status in bits 15 to 8.
  EXPECT_EQ(word >> 16, static_cast<uint32_t>(ICMD_OPCODE_ACCESS_REGISTER));
  EXPECT_EQ((word >> ICMD_CTRL_DMA_BIT) & 1u, 0u);  // the DMA bit is no field of the layout
  // The difference equals the control word's offset only while that word is the last thing in the
  // layout.
  EXPECT_EQ(pyral_icmd_size() - pyral_icmd_ctrl_size(), static_cast<uint32_t>(ICMD_CR_CTRL_OFFSET));
}

}  // namespace pyral_frame_crosscheck_test
