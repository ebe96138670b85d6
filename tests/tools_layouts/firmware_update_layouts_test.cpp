// The firmware component update registers MCC, MCDA, MCQS, MQIS and MCAM: member types,
// golden images and exact listings with their value names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tools_layouts/reg_access_hca_layouts.h"

namespace firmware_update_layouts_test {

using golden::Fill;
using golden::Golden;
using golden::Header;
using golden::Lines;
using golden::Sparse;
using golden::Text;
using golden::Unchanged;
using golden::Words;

// Member order and types are shared with the register wrappers and the GPU switch driver.
static_assert(std::is_same_v<decltype(reg_access_hca_mcc_reg_ext::time_elapsed_since_last_cmd), uint16_t>);
// The handle occupies 24 bits of the image, yet its member is a full word. The listing pads by
// field width, not member type: a zero handle prints as 0x0, while the 32-bit component_size
// prints as 0x00000000.
static_assert(std::is_same_v<decltype(reg_access_hca_mcc_reg_ext::update_handle), uint32_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcda_reg_ext::data), uint32_t[32]>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcqs_reg_ext::identifier), uint16_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcqs_reg_ext::component_status), uint8_t>);
// The element type decides the listing: uint8_t gives one numbered hexadecimal line per byte, not
// a quoted string.
static_assert(std::is_same_v<decltype(reg_access_hca_mqis_reg_ext::info_string), uint8_t[8]>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcam_reg_ext::mng_access_reg_cap_mask), uint32_t[4]>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcam_reg_ext::mng_feature_cap_mask), uint32_t[4]>);

using Mcc = reg_access_hca_mcc_reg_ext;
using Mcda = reg_access_hca_mcda_reg_ext;
using Mcqs = reg_access_hca_mcqs_reg_ext;
using Mqis = reg_access_hca_mqis_reg_ext;
using Mcam = reg_access_hca_mcam_reg_ext;

// Builds the table of expectations by hand. Each entry holds a setter, the edits pack makes to an
// image of zeros, the edits it makes to an image of ones, the change a round trip makes to the
// members, and the exact listing. Both backgrounds are needed: zeros reveal stray set bits, while
// ones prove that zero values are really written and reserved bits survive. Image words are
// big-endian.
std::vector<golden::Case> Cases() {
  std::vector<golden::Case> cases;

  // a zero MCC: instruction 0 has no name, control_state 0 is IDLE; over ones every named
  // bit is cleared and the reserved ones stay
  cases.push_back(Golden<Mcc>(
      "MCC zero", GOLDEN_OPS(reg_access_hca_mcc_reg_ext), 32, [](Mcc &) {}, {},
      {{0x00, {0xF0, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00}},
       {0x0C, {0x00, 0x80, 0x00, 0xF0, 0x00, 0x00, 0x00, 0x00}},
       {0x14, {0xF0, 0x00, 0xFF, 0x00, 0xF0, 0x00, 0xF0, 0x00}}},
      Unchanged<Mcc>,
      Header("reg_access_hca_mcc_reg_ext") +
          "instruction          : unknown (0x0)\n"
          "activation_delay_sec : 0x0\n"
          "time_elapsed_since_last_cmd : 0x0\n"
          "component_index      : 0x0\n"
          "update_handle        : 0x0\n"
          "auto_update          : 0x0\n"
          "control_state        : IDLE (0x0)\n"
          "error_code           : 0x0\n"
          "control_progress     : 0x0\n"
          "handle_owner_host_id : 0x0\n"
          "handle_owner_type    : 0x0\n"
          "component_size       : 0x00000000\n"
          "device_type          : Switch_or_NIC (0x0)\n"
          "device_index         : 0x0\n"
          "device_index_size    : 0x0\n"
          "rejected_device_index : 0x0\n"));

  // Edits kept apart so both backgrounds can use them. Entry 0 suits zeros only: the upper half of
  // word 0x04 is reserved and stays 0xFFFF over ones, so that list writes just 0x12, 0x34 at 0x06.
  const golden::Edits mcc_words = {{0x04, {0x00, 0x00, 0x12, 0x34}}, {0x09, {0xAB, 0xCD, 0xEF}}, {0x0E, {0x56}}, Words(0x10, {0x00100000})};
  // The order of edits matters, since a later one must win: the edit at 0x0C leaves 0x00 in byte
  // 0x0E, and mcc_words[2] then puts error_code 0x56 there.
  cases.push_back(Golden<Mcc>(
      "MCC", GOLDEN_OPS(reg_access_hca_mcc_reg_ext), 32,
      [](Mcc &m) {
        // The first word packs three fields: 0xABC in bits 27:16, 0x34 in bits 15:8 and 12 in bits
        // 7:0 give 0x0ABC340C. The top four bits are reserved, hence 0xFABC340C over ones.
        m.instruction = 12;
        m.activation_delay_sec = 0x34;
        m.time_elapsed_since_last_cmd = 0xABC;
        m.component_index = 0x1234;
        m.update_handle = 0xABCDEF;
        m.auto_update = 1;
        // States and instructions have separate name tables: 9 here and 12 above list under the
        // same name. The listing is compared as exact text, so its spelling has to match the
        // layout's.
        m.control_state = 9;
        m.error_code = 0x56;
        // A seven-bit field: bit 7 of byte 0x0D is reserved, so 0x64 reads 0xE4 over ones.
        m.control_progress = 0x64;
        m.handle_owner_host_id = 0xA;
        m.handle_owner_type = 3;
        m.component_size = 0x00100000;
        m.device_type = 1;
        // Distinct digits in the three 12-bit device fields expose a swap. The image does not
        // follow member order: rejected_device_index sits at 0x18, ahead of device_index_size at
        // 0x1A.
        m.device_index = 0x123;
        m.device_index_size = 0x456;
        m.rejected_device_index = 0x789;
      },
      {{0x00, {0x0A, 0xBC, 0x34, 0x0C}}, {0x08, {0x80}}, {0x0C, {0x3A, 0x64, 0x00, 0x09}}, {0x14, {0x01, 0x23, 0x00, 0x01, 0x07, 0x89, 0x04, 0x56}}, mcc_words[0], mcc_words[1], mcc_words[2], mcc_words[3]},
      {{0x00, {0xFA, 0xBC, 0x34, 0x0C}}, {0x08, {0xFF}}, {0x0C, {0x3A, 0xE4, 0x00, 0xF9}}, {0x14, {0xF1, 0x23, 0xFF, 0x01, 0xF7, 0x89, 0xF4, 0x56}}, mcc_words[1], mcc_words[2], mcc_words[3], {0x06, {0x12, 0x34}}},
      Unchanged<Mcc>,
      Header("reg_access_hca_mcc_reg_ext") +
          "instruction          : DOWNSRTEAM_DEVICE_TRANSFER (0xc)\n"
          "activation_delay_sec : 0x34\n"
          "time_elapsed_since_last_cmd : 0xabc\n"
          "component_index      : 0x1234\n"
          "update_handle        : 0xabcdef\n"
          "auto_update          : 0x1\n"
          "control_state        : DOWNSRTEAM_DEVICE_TRANSFER (0x9)\n"
          "error_code           : 0x56\n"
          "control_progress     : 0x64\n"
          "handle_owner_host_id : 0xa\n"
          "handle_owner_type    : 0x3\n"
          "component_size       : 0x00100000\n"
          "device_type          : Gearbox (0x1)\n"
          "device_index         : 0x123\n"
          "device_index_size    : 0x456\n"
          "rejected_device_index : 0x789\n"));

  // update_handle keeps its low 24 bits in the image; the listing shows the member
  const auto mcda_data = Sparse(32, {{0, 0x11223344}, {31, 0xFFFFFFFE}});
  // The data runs from 0x10 to the end of the image; element 31 lies at 0x10 + 4 * 31 = 0x8C. Over
  // ones, the Fill comes first because the untouched elements are zeros that pack must write, and
  // the two Words edits then overwrite its ends.
  cases.push_back(Golden<Mcda>(
      "MCDA", GOLDEN_OPS(reg_access_hca_mcda_reg_ext), 144,
      [](Mcda &m) {
        // The top byte 0xAB has no place in the image: it leaves 0x00 or the background's 0xFF
        // there. The round trip therefore returns 0x123456, which the entry's second lambda
        // states.
        m.update_handle = 0xAB123456;
        m.offset = 0x1000;
        m.size = 0x80;
        m.data[0] = 0x11223344;
        m.data[31] = 0xFFFFFFFE;
      },
      {Words(0x00, {0x00123456, 0x1000, 0x80}), Words(0x10, {0x11223344}), Words(0x8C, {0xFFFFFFFE})},
      {Words(0x00, {0xFF123456, 0x1000, 0xFFFF0080}), Fill(0x10, 128, 0x00), Words(0x10, {0x11223344}),
       Words(0x8C, {0xFFFFFFFE})},
      [](Mcda &m) { m.update_handle = 0x123456; },
      Header("reg_access_hca_mcda_reg_ext") +
          "update_handle        : 0xab123456\n"
          "offset               : 0x00001000\n"
          "size                 : 0x80\n" +
          Lines("data_%03d            : 0x%08x\n", mcda_data)));

  // value names spelled as written, trailing underscores included
  cases.push_back(Golden<Mcqs>(
      "MCQS", GOLDEN_OPS(reg_access_hca_mcqs_reg_ext), 16,
      [](Mcqs &m) {
        // The flag is bit 31 and device_index bits 27:16, so the first word is 0x8FFF0102. Bits
        // 30:28 are reserved and turn the 8 into F over ones.
        m.component_index = 0x0102;
        m.device_index = 0xFFF;
        m.last_index_flag = 1;
        m.identifier = 16;
        // The third word combines state, status and progress: 0x7F << 9 | 2 << 4 | 4 = 0xFE24.
        // Progress starts at bit 9, not on a byte boundary.
        m.component_update_state = 4;
        m.component_status = 2;
        m.progress = 0x7F;
        m.device_type = 0x0A;
        // Both changer fields share the top byte of the last word, type in the high nibble and
        // host id in the low one, giving 0x13.
        m.last_update_state_changer_host_id = 3;
        m.last_update_state_changer_type = 1;
      },
      {Words(0x00, {0x8FFF0102, 0x00000010, 0x0000FE24, 0x1300000A})},
      {Words(0x00, {0xFFFF0102, 0xFFFF0010, 0xFFFFFE24, 0x13FFFF0A})}, Unchanged<Mcqs>,
      Header("reg_access_hca_mcqs_reg_ext") +
          "component_index      : 0x102\n"
          "device_index         : 0xfff\n"
          "last_index_flag      : 0x1\n"
          "identifier           : CRCS_TOKEN_ (0x10)\n"
          "component_update_state : ACTIVE_PENDING_RESET (0x4)\n"
          "component_status     : IN_USE (0x2)\n"
          "progress             : 0x7f\n"
          "device_type          : 0xa\n"
          "last_update_state_changer_host_id : 0x3\n"
          "last_update_state_changer_type : Chassis_BMC (0x1)\n"));

  // info_type 0 has no name; info_string lists as eight hexadecimal lines
  cases.push_back(Golden<Mqis>(
      "MQIS", GOLDEN_OPS(reg_access_hca_mqis_reg_ext), 24,
      [](Mqis &m) {
        // Zero needs no edit over zeros, but over ones it must clear the low byte of word 0,
        // giving 0xFFFFFF00.
        m.info_type = 0;
        m.info_length = 0x20;
        // Length and offset share the word at 0x08, with the offset in the upper half: 0x00100008.
        m.read_length = 8;
        m.read_offset = 0x10;
        // Copies exactly the eight characters, as the array has no room for a terminator.
        std::memcpy(m.info_string, "ABCDEFGH", 8);
      },
      {Words(0x04, {0x20, 0x00100008}), Text(0x10, "ABCDEFGH")},
      {Words(0x00, {0xFFFFFF00, 0xFFFF0020, 0x00100008}), Text(0x10, "ABCDEFGH")}, Unchanged<Mqis>,
      Header("reg_access_hca_mqis_reg_ext") +
          "info_type            : unknown (0x0)\n"
          "info_length          : 0x20\n"
          "read_length          : 0x8\n"
          "read_offset          : 0x10\n" +
          Lines("info_string_%03d     : 0x%x\n", golden::Chars("ABCDEFGH", 8))));

  // every cap-mask word is one 32-bit enumeration: 6 holds two named bits and has no name
  cases.push_back(Golden<Mcam>(
      "MCAM", GOLDEN_OPS(reg_access_hca_mcam_reg_ext), 72,
      [](Mcam &m) {
        // The groups take bits 7:0 and 23:16 of word 0; the bytes between them are reserved, hence
        // 0xFF00FF01 over ones.
        m.access_reg_group = 1;
        m.feature_group = 0;
        // Names are looked up by the whole word, so a single set bit such as 0x80000000 finds one
        // while 6 and 0 do not. The feature masks have no value names and list as plain numbers.
        const uint32_t access[4] = {6, 0x80000000, 0x04000000, 0};
        const uint32_t features[4] = {0x12345678, 0, 0, 0x80000001};
        std::memcpy(m.mng_access_reg_cap_mask, access, sizeof access);
        std::memcpy(m.mng_feature_cap_mask, features, sizeof features);
      },
      {Words(0x00, {1}), Words(0x08, {6, 0x80000000, 0x04000000, 0}), Words(0x28, {0x12345678, 0, 0, 0x80000001})},
      {Words(0x00, {0xFF00FF01}), Words(0x08, {6, 0x80000000, 0x04000000, 0}),
       Words(0x28, {0x12345678, 0, 0, 0x80000001})},
      Unchanged<Mcam>,
      Header("reg_access_hca_mcam_reg_ext") +
          "access_reg_group     : Register_IDs_0x9080 (0x1)\n"
          "feature_group        : enhanced_features (0x0)\n"
          "mng_access_reg_cap_mask_000 : unknown (0x00000006)\n"
          "mng_access_reg_cap_mask_001 : MCAP_0x907F (0x80000000)\n"
          "mng_access_reg_cap_mask_002 : MGCR_0x903A (0x04000000)\n"
          "mng_access_reg_cap_mask_003 : unknown (0x00000000)\n" +
          Lines("mng_feature_cap_mask_%03d : 0x%08x\n", {0x12345678, 0, 0, 0x80000001})));
  return cases;
}

// A single test covers the whole table, so another register needs only a further entry in Cases().
TEST(FirmwareUpdateLayouts, GoldenImagesAndListings) { golden::Run(Cases()); }

}  // namespace firmware_update_layouts_test
