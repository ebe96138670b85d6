// The switch access-register layouts: member types, golden images and exact listings of the
// registers, the payloads MDDT and MDDQ choose by their selectors, and the database root.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tools_layouts/reg_access_switch_layouts.h"

namespace switch_register_layouts_test {

using golden::Bytes;
using golden::Chars;
using golden::Fill;
using golden::Golden;
using golden::Header;
using golden::Indent;
using golden::Lines;
using golden::Sparse;
using golden::Text;
using golden::Unchanged;
using golden::Words;

// Member order and types are shared with the register wrappers.
static_assert(sizeof(reg_access_switch_pmaos_reg_ext) == 12);  // twelve 8-bit members
// std::is_same_v demands the exact type, so a signed or wider integer stops the build here even if
// every value would fit. For the arrays the element count belongs to the type, so a changed length
// is caught as well.
static_assert(std::is_same_v<decltype(reg_access_switch_icsr_ext::num_reads), uint16_t>);
static_assert(std::is_same_v<decltype(reg_access_switch_icsr_ext::data), uint32_t[256]>);
static_assert(std::is_same_v<decltype(reg_access_switch_mtcq_reg_ext::base_mac), uint64_t>);
static_assert(std::is_same_v<decltype(reg_access_switch_mtcq_reg_ext::psid), uint32_t[4]>);
static_assert(std::is_same_v<decltype(reg_access_switch_mtcq_reg_ext::fw_version_39_32), uint8_t>);
static_assert(std::is_same_v<decltype(reg_access_switch_mddt_reg_ext::read_size), uint8_t>);
// The five bytes end at offset 5 and the payload's 32-bit words need 4-byte alignment, so padding
// brings the payload to 8. Up to three more 8-bit members would only use up that padding and still
// pass this check.
static_assert(offsetof(reg_access_switch_mddt_reg_ext, payload) == 8);  // five 8-bit members first
static_assert(std::is_same_v<decltype(reg_access_switch_mddq_ext::data_valid), uint8_t>);
static_assert(offsetof(reg_access_switch_mddq_ext, data) == 8);  // seven 8-bit members first
static_assert(std::is_same_v<decltype(reg_access_switch_slot_name_ext::slot_ascii_name), uint8_t[20]>);
static_assert(std::is_same_v<decltype(reg_access_switch_prm_register_payload_ext::register_data), uint32_t[64]>);
// 65 words are 260 bytes, which is what remains of MDDT's 272 bytes after the 12 fixed ones. The
// payloads of types 0 and 2 fill the same room with one leading word and 64 data words.
static_assert(std::is_same_v<decltype(reg_access_switch_command_payload_ext::data), uint32_t[65]>);

using Mddt = reg_access_switch_mddt_reg_ext;
using Mddq = reg_access_switch_mddq_ext;

// MDDT's fixed fields: device 0x12 on slot 3, 0x40 words written, 0x41 read.
void MddtFixed(Mddt &m, uint8_t type) {
  m.device_index = 0x12;
  m.slot_index = 3;
  // type is the selector that decides which payload is packed and listed, so the caller passes the
  // value that matches the member it fills next.
  m.type = type;
  m.write_size = 0x40;
  m.read_size = 0x41;
}

// Gives the bytes 0x00 to 0x0B expected after packing into a buffer that held fill everywhere.
// Bits that belong to no field keep fill: the 0x00 buffer shows a stray bit being set, the 0xFF
// buffer a stray bit being cleared.
golden::Edits MddtFixedImage(uint8_t fill, uint8_t type) {
  const uint8_t reserved = fill;
  // The slot number takes the low four bits of byte 2 and type the low two bits of byte 7. Over
  // 0xFF with type 1 they become 0xF0 | 3 = 0xF3 and 0xFC | 1 = 0xFD. A type above 3 would spill
  // into the reserved bits of this expected image.
  return {{0x00, {reserved, reserved, static_cast<uint8_t>((reserved & 0xF0) | 0x03), 0x12}},
          {0x04, {0x41, 0x40, reserved, static_cast<uint8_t>((reserved & 0xFC) | type)}},
          Fill(0x08, 4, reserved)};
}

// type arrives as finished text, name and number together, such as "Command (0x1)". The caller
// appends the payload's listing, if there is one, because read_size is the last fixed line.
std::string MddtFixedListing(const std::string &type) {
  return Header("reg_access_switch_mddt_reg_ext") +
         "device_index         : 0x12\n"
         "slot_index           : 0x3\n"
         "type                 : " +
         type + "\n"
                "write_size           : 0x40\n"
                "read_size            : 0x41\n";
}

// MDDQ's fixed fields: slot 2, sequences 7 and 8, index 9, sie and data_valid set.
void MddqFixed(Mddq &m, uint8_t query_type) {
  // The numbers 2, 7, 8 and 9 differ, so two exchanged fields cannot give the same image. data is
  // not touched here; the case's own setter fills the member that query_type selects.
  m.slot_index = 2;
  m.query_type = query_type;
  m.sie = 1;
  m.request_message_sequence = 7;
  m.response_message_sequence = 8;
  m.query_index = 9;
  m.data_valid = 1;
}

// Covers the bytes 0x00 to 0x0F, the part before data. sie and data_valid are the top bits of
// bytes 0 and 8: over zeros they give 0x80, but over 0xFF they look like the fill, so only the
// zero image proves that they are written.
golden::Edits MddqFixedImage(uint8_t fill, uint8_t query_type) {
  // The slot number sits in the low nibble of byte 3, giving 0x02 or 0xF2. In the next word the
  // response sequence (byte 5) comes before the request sequence (byte 7), the reverse of their
  // order in the listing.
  return {{0x00, {static_cast<uint8_t>(0x80 | (fill & 0x7F)), query_type, fill, static_cast<uint8_t>((fill & 0xF0) | 2)}},
          {0x04, {fill, 0x08, fill, 0x07}},
          {0x08, {static_cast<uint8_t>(0x80 | (fill & 0x7F)), fill, fill, 0x09}},
          Fill(0x0C, 4, fill)};
}

// Names are padded to 20 columns; a longer one such as request_message_sequence pushes the colon
// to the right instead of being cut.
std::string MddqFixedListing(const std::string &query_type) {
  return Header("reg_access_switch_mddq_ext") +
         "slot_index           : 0x2\n"
         "query_type           : " +
         query_type + "\n"
                      "sie                  : 0x1\n"
                      "request_message_sequence : 0x7\n"
                      "response_message_sequence : 0x8\n"
                      "query_index          : 0x9\n"
                      "data_valid           : 0x1\n";
}

// a is taken by value, so the caller's list stays as it is while the copy grows. b must go after a
// in its own order: several images first Fill a range with 0x00 and then place Words inside it,
// which works only if the later edit wins.
golden::Edits Join(golden::Edits a, const golden::Edits &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each case carries a setter for the structure, the bytes expected over a 0x00 buffer, the bytes
// expected over a 0xFF buffer, and the listing. The size 272 is 12 fixed bytes plus a 260-byte
// payload area, whatever the type.
std::vector<golden::Case> MddtCases() {
  const auto ops = GOLDEN_OPS(reg_access_switch_mddt_reg_ext);
  std::vector<golden::Case> cases;
  // 3 has no payload: the payload bytes and member stay as they were, the listing ends
  // with read_size.
  cases.push_back(Golden<Mddt>(
      "MDDT type 3", ops, 272,
      [](Mddt &m) {
        MddtFixed(m, 3);
        // Writes into a payload that type 3 does not select. 0x11223344 appears in neither image
        // nor in the listing, so a pack or print that ignored the selector would fail.
        m.payload.crspace_access_payload_ext.address = 0x11223344;
      },
      MddtFixedImage(0x00, 3), MddtFixedImage(0xFF, 3), Unchanged<Mddt>,
      MddtFixedListing("unknown (0x3)")));

  // The first and last of the 64 elements are set, at 0x10 and 0x10 + 63 * 4 = 0x10C, so a wrong
  // count or stride shows. The listing still has a line for each element, zeros included.
  const auto register_data = Sparse(64, {{0, 0xA1B2C3D4}, {63, 0x01020304}});
  cases.push_back(Golden<Mddt>(
      "MDDT type 0", ops, 272,
      [](Mddt &m) {
        MddtFixed(m, 0);
        // register_id is stored at 0x0E, behind status (0x0C) and method (0x0D), although it is
        // listed first.
        m.payload.prm_register_payload_ext.register_id = 0x9001;
        // method occupies the top two bits of byte 0x0D, so 1 becomes 0x40. Over 0xFF the six bits
        // below it stay set while bit 7 is cleared, which gives 0x7F.
        m.payload.prm_register_payload_ext.method = 1;
        m.payload.prm_register_payload_ext.status = 0x22;
        m.payload.prm_register_payload_ext.register_data[0] = 0xA1B2C3D4;
        m.payload.prm_register_payload_ext.register_data[63] = 0x01020304;
      },
      Join(MddtFixedImage(0x00, 0), {{0x0C, {0x22, 0x40, 0x90, 0x01}}, Words(0x10, {0xA1B2C3D4}), Words(0x10C, {0x01020304})}),
      Join(MddtFixedImage(0xFF, 0), {{0x0C, {0x22, 0x7F, 0x90, 0x01}}, Fill(0x10, 256, 0x00), Words(0x10, {0xA1B2C3D4}), Words(0x10C, {0x01020304})}),
      Unchanged<Mddt>,
      MddtFixedListing("PRM_Register (0x0)") + "prm_register_payload_ext:\n" +
          Indent(Header("reg_access_switch_prm_register_payload_ext") +
                 "register_id          : 0x9001\n"
                 "method               : 0x1\n"
                 "status               : 0x22\n" +
                 Lines("register_data_%03d   : 0x%08x\n", register_data))));

  const auto command = Sparse(65, {{0, 0xC0DE0000}, {64, 0xC0DE0040}});
  cases.push_back(Golden<Mddt>(
      "MDDT type 1", ops, 272,
      [](Mddt &m) {
        MddtFixed(m, 1);
        // This payload has no header word: data[0] is at 0x0C, where type 0 keeps its status and
        // register id. data[64] is therefore at 0x0C + 64 * 4 = 0x10C, the last word of the 272
        // bytes and the same place as register_data[63].
        m.payload.command_payload_ext.data[0] = 0xC0DE0000;
        m.payload.command_payload_ext.data[64] = 0xC0DE0040;
      },
      Join(MddtFixedImage(0x00, 1), {Words(0x0C, {0xC0DE0000}), Words(0x10C, {0xC0DE0040})}),
      Join(MddtFixedImage(0xFF, 1),
           {Fill(0x0C, 260, 0x00), Words(0x0C, {0xC0DE0000}), Words(0x10C, {0xC0DE0040})}),
      Unchanged<Mddt>,
      MddtFixedListing("Command (0x1)") + "command_payload_ext:\n" +
          Indent(Header("reg_access_switch_command_payload_ext") +
                 Lines("data_%03d            : 0x%08x\n", command))));

  // Only element 1 is set. With the address at 0x0C and data[0] at 0x10 it lands at 0x14, so the
  // image words read address, 0, 0x00C0FFEE, and the zero between them is data[0].
  const auto cr_data = Sparse(64, {{1, 0x00C0FFEE}});
  cases.push_back(Golden<Mddt>(
      "MDDT type 2", ops, 272,
      [](Mddt &m) {
        MddtFixed(m, 2);
        m.payload.crspace_access_payload_ext.address = 0x000F0014;
        m.payload.crspace_access_payload_ext.data[1] = 0x00C0FFEE;
      },
      Join(MddtFixedImage(0x00, 2), {Words(0x0C, {0x000F0014, 0, 0x00C0FFEE})}),
      Join(MddtFixedImage(0xFF, 2), {Fill(0x0C, 260, 0x00), Words(0x0C, {0x000F0014, 0, 0x00C0FFEE})}),
      Unchanged<Mddt>,
      MddtFixedListing("CrSpace_access (0x2)") + "crspace_access_payload_ext:\n" +
          Indent(Header("reg_access_switch_crspace_access_payload_ext") +
                 "address              : 0x000f0014\n" +
                 Lines("data_%03d            : 0x%08x\n", cr_data))));
  return cases;
}

// 48 bytes are 16 fixed ones and 32 for data. None of the three data members fills that area:
// device_info ends at 0x27 and slot_name at 0x23. The bytes behind them are in no edit, so they
// must keep the buffer's value.
std::vector<golden::Case> MddqCases() {
  const auto ops = GOLDEN_OPS(reg_access_switch_mddq_ext);
  std::vector<golden::Case> cases;
  // 0 and 4 select no data: nothing is written at 0x10, the member is kept, and the
  // listing ends with data_valid.
  for (const auto &[value, name] : {std::pair<uint8_t, std::string>{0, "Reserved (0x0)"}, {4, "unknown (0x4)"}}) {
    // A plain copy for the lambda below, because C++17 does not let a lambda capture a structured
    // binding such as value.
    const uint8_t query_type = value;
    cases.push_back(Golden<Mddq>(
        "MDDQ query_type " + std::to_string(value), ops, 48,
        [query_type](Mddq &m) {
          MddqFixed(m, query_type);
          // Copies 20 characters without the terminating zero, for which the array has no room.
          // The text is in no image and no listing of these cases, so letting slot_name through
          // for 0 or 4 would be noticed.
          std::memcpy(m.data.slot_name_ext.slot_ascii_name, "kept kept kept kept ", 20);
        },
        MddqFixedImage(0x00, query_type), MddqFixedImage(0xFF, query_type), Unchanged<Mddq>,
        MddqFixedListing(name)));
  }

  cases.push_back(Golden<Mddq>(
      "MDDQ query_type 1", ops, 48,
      [](Mddq &m) {
        MddqFixed(m, 1);
        auto &s = m.data.slot_info_ext;
        // These first four fields share the top five bits of byte 0x10, lc_ready taking two of
        // them. Together they read 10101, and the three unused bits below make that 0xA8 over
        // zeros and 0xAF over ones.
        s.active = 1;
        s.lc_ready = 2;
        s.sr_valid = 0;
        s.provisioned = 1;
        // Two different bytes in each 16-bit field expose a wrong byte order. In memory
        // hw_revision comes first, 03 04 at 0x14, and ini_file_version follows, 01 02 at 0x16.
        s.ini_file_version = 0x0102;
        s.hw_revision = 0x0304;
        s.card_type = 7;
      },
      Join(MddqFixedImage(0x00, 1), {{0x10, {0xA8, 0, 0, 0, 0x03, 0x04, 0x01, 0x02, 0, 0, 0, 0x07}}}),
      Join(MddqFixedImage(0xFF, 1), {{0x10, {0xAF, 0xFF, 0xFF, 0xFF, 0x03, 0x04, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0x07}}}),
      Unchanged<Mddq>,
      MddqFixedListing("slot_info (0x1)") + "slot_info_ext:\n" +
          Indent(Header("reg_access_switch_slot_info_ext") +
                 "active               : 0x1\n"
                 "lc_ready             : 0x2\n"
                 "sr_valid             : 0x0\n"
                 "provisioned          : 0x1\n"
                 "ini_file_version     : 0x102\n"
                 "hw_revision          : 0x304\n"
                 "card_type            : 0x7\n")));

  cases.push_back(Golden<Mddq>(
      "MDDQ query_type 2", ops, 48,
      [](Mddq &m) {
        MddqFixed(m, 2);
        auto &d = m.data.device_info_ext;
        d.device_index = 5;
        d.flash_id = 6;
        // The flags are the high nibble of byte 0x10. Three are set and thermal_sd, left at zero,
        // is bit 5, so 1101 gives 0xD0. Over 0xFF that bit has to be cleared while the low nibble
        // survives, giving 0xDF.
        d.lc_pwr_on = 1;
        d.flash_owner = 1;
        d.uses_flash = 1;
        d.device_type = 0x1234;
        // fw_major and fw_minor hold small values in 16-bit fields, so their upper bytes at 0x14
        // and 0x18 must become 0x00 even over a 0xFF buffer. In memory the minor number precedes
        // the sub-minor one; the listing has them the other way round.
        d.fw_major = 0x22;
        d.fw_sub_minor = 0xBB8;
        d.fw_minor = 0xA;
        // The read limit is stored before the write limit, 0x41 at 0x1E and 0x40 at 0x1F, so the
        // two different values catch an exchange.
        d.max_cmd_write_size_supp = 0x40;
        d.max_cmd_read_size_supp = 0x41;
        std::memcpy(d.device_type_name, "GBX-0001", 8);
      },
      Join(MddqFixedImage(0x00, 2),
           {{0x10, {0xD0, 0x06, 0x00, 0x05, 0x00, 0x22, 0x12, 0x34, 0x00, 0x0A, 0x0B, 0xB8, 0, 0, 0x41, 0x40}},
            Text(0x20, "GBX-0001")}),
      Join(MddqFixedImage(0xFF, 2),
           {{0x10, {0xDF, 0x06, 0xFF, 0x05, 0x00, 0x22, 0x12, 0x34, 0x00, 0x0A, 0x0B, 0xB8, 0xFF, 0xFF, 0x41, 0x40}},
            Text(0x20, "GBX-0001")}),
      Unchanged<Mddq>,
      MddqFixedListing("device_info (0x2)") + "device_info_ext:\n" +
          Indent(Header("reg_access_switch_device_info_ext") +
                 "device_index         : 0x5\n"
                 "flash_id             : 0x6\n"
                 "lc_pwr_on            : 0x1\n"
                 "thermal_sd           : 0x0\n"
                 "flash_owner          : 0x1\n"
                 "uses_flash           : 0x1\n"
                 "device_type          : 0x1234\n"
                 "fw_major             : 0x22\n"
                 "fw_sub_minor         : 0xbb8\n"
                 "fw_minor             : 0xa\n"
                 "max_cmd_write_size_supp : 0x40\n"
                 "max_cmd_read_size_supp : 0x41\n" +
                 Lines("device_type_name_%03d : 0x%x\n", Chars("GBX-0001", 8)))));

  // the slot name fills bytes 0x10 to 0x23 in order and lists as 20 hexadecimal lines
  const std::string name = "abcdefghijklmnopqrst";
  // name is captured by value because the cases are returned and run after this function's locals
  // are gone. Its 20 different letters show a byte that is moved or dropped.
  cases.push_back(Golden<Mddq>(
      "MDDQ query_type 3", ops, 48,
      [name](Mddq &m) {
        MddqFixed(m, 3);
        std::memcpy(m.data.slot_name_ext.slot_ascii_name, name.data(), 20);
      },
      Join(MddqFixedImage(0x00, 3), {Text(0x10, name)}), Join(MddqFixedImage(0xFF, 3), {Text(0x10, name)}),
      Unchanged<Mddq>,
      MddqFixedListing("slot_name (0x3)") + "slot_name_ext:\n" +
          Indent(Header("reg_access_switch_slot_name_ext") +
                 Lines("slot_ascii_name_%03d : 0x%x\n", Chars(name, 20)))));
  return cases;
}

// These registers have one fixed layout and no selector. Where no field covers some bytes, such as
// the last eight of MTCQ's 112, the edits leave them out and both images keep the fill there.
std::vector<golden::Case> RegisterCases() {
  using Pmaos = reg_access_switch_pmaos_reg_ext;
  using Mtcq = reg_access_switch_mtcq_reg_ext;
  using Icsr = reg_access_switch_icsr_ext;
  using Mkdc = reg_access_switch_mkdc_reg_ext;
  std::vector<golden::Case> cases;

  // admin_status 0 and error_type 9 have no name
  cases.push_back(Golden<Pmaos>(
      "PMAOS", GOLDEN_OPS(reg_access_switch_pmaos_reg_ext), 16,
      [](Pmaos &p) {
        p.oper_status = 1;
        // A zero value can prove a write only over the 0xFF buffer, where the low nibble of byte 2
        // is cleared and leaves 0xF0.
        p.admin_status = 0;
        p.module = 0x12;
        p.slot_index = 0xA;
        // rst is bit 7 and slot_index the low nibble of byte 0, together 0x8A. The three bits
        // between them are kept, hence 0xFA over ones.
        p.rst = 1;
        p.e = 2;
        // error_type is five bits wide, so over 0xFF byte 6 becomes 0xE0 | 9 = 0xE9. In the same
        // way e takes two bits of byte 7, 0xFC | 2 = 0xFE.
        p.error_type = 9;
        p.operational_notification = 5;
        // The four flags from here on, all but operational_notification's neighbours in byte 5,
        // form the high nibble of byte 4. With secondary alone at 0 they read 1101, hence 0xD0, or
        // 0xDF when the low nibble was set before.
        p.rev_incompatible = 1;
        p.secondary = 0;
        p.ee = 1;
        p.ase = 1;
      },
      {{0x00, {0x8A, 0x12, 0x00, 0x01, 0xD0, 0x05, 0x09, 0x02}}},
      {{0x00, {0xFA, 0x12, 0xF0, 0xF1, 0xDF, 0xF5, 0xE9, 0xFE}}}, Unchanged<Pmaos>,
      Header("reg_access_switch_pmaos_reg_ext") +
          "oper_status          : plugged_enabled (0x1)\n"
          "admin_status         : unknown (0x0)\n"
          "module               : 0x12\n"
          "slot_index           : 0xa\n"
          "rst                  : 0x1\n"
          "e                    : Generate_Single_Event (0x2)\n"
          "error_type           : unknown (0x9)\n"
          "operational_notification : 0x5\n"
          "rev_incompatible     : 0x1\n"
          "secondary            : 0x0\n"
          "ee                   : 0x1\n"
          "ase                  : 0x1\n"));

  // base_mac at 0x14, most significant byte first, although 0x14 is not a multiple of 8
  const golden::Edits mtcq_fields = {
      Words(0x04, {0x10000001, 0x20000002, 0x30000003, 0x40000004}),
      {0x14, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
      Words(0x1C, {0x41424344, 0, 0, 0x45464748}),
      Words(0x30, {0xC0FFEE01, 0xFE800000, 0, 0, 1}),
      Words(0x48, {0x01010101, 0, 0, 0, 0, 0, 0, 0x77777777})};
  // mtcq_fields holds the words whose bits are all written, so both images share it. The three
  // words with gaps, at 0x00, 0x2C and 0x44, are given separately for each fill.
  cases.push_back(Golden<Mtcq>(
      "MTCQ", GOLDEN_OPS(reg_access_switch_mtcq_reg_ext), 112,
      [](Mtcq &m) {
        m.device_index = 0xABC;
        m.status = 0x11;
        m.token_opcode = 0x22;
        const uint32_t uuid[4] = {0x10000001, 0x20000002, 0x30000003, 0x40000004};
        std::memcpy(m.keypair_uuid, uuid, sizeof uuid);
        m.base_mac = 0x0102030405060708ull;
        m.psid[0] = 0x41424344;
        m.psid[3] = 0x45464748;
        // These upper 8 bits are the last byte of the word at 0x2C, while the lower 32 bits fill
        // the next word at 0x30. The listing shows them as two separate fields too.
        m.fw_version_39_32 = 0x5A;
        m.fw_version_31_0 = 0xC0FFEE01;
        m.source_address[0] = 0xFE800000;
        m.source_address[3] = 1;
        m.session_id = 0xBEEF;
        m.challenge_version = 0x33;
        m.challenge[0] = 0x01010101;
        m.challenge[7] = 0x77777777;
      },
      Join({{0x00, {0x22, 0x11, 0x0A, 0xBC}}, {0x2C, {0, 0, 0, 0x5A}}, {0x44, {0x33, 0x00, 0xBE, 0xEF}}},
           mtcq_fields),
      Join({{0x00, {0x22, 0x11, 0xFA, 0xBC}}, {0x2F, {0x5A}}, {0x44, {0x33, 0xFF, 0xBE, 0xEF}}}, mtcq_fields),
      Unchanged<Mtcq>,
      Header("reg_access_switch_mtcq_reg_ext") +
          "device_index         : 0xabc\n"
          "status               : 0x11\n"
          "token_opcode         : 0x22\n" +
          Lines("keypair_uuid_%03d    : 0x%08x\n", {0x10000001, 0x20000002, 0x30000003, 0x40000004}) +
          "base_mac             : 0x0102030405060708\n" +
          Lines("psid_%03d            : 0x%08x\n", {0x41424344, 0, 0, 0x45464748}) +
          "fw_version_39_32     : 0x5a\n"
          "fw_version_31_0      : 0xc0ffee01\n" +
          Lines("source_address_%03d  : 0x%08x\n", {0xFE800000, 0, 0, 1}) +
          "session_id           : 0xbeef\n"
          "challenge_version    : 0x33\n" +
          Lines("challenge_%03d       : 0x%08x\n", Sparse(8, {{0, 0x01010101}, {7, 0x77777777}}))));

  // all 256 words move whatever num_reads says; element 255 is at 0x40C
  const auto icsr_data = Sparse(256, {{0, 0x11111111}, {255, 0xA0B0C0D0}});
  cases.push_back(Golden<Icsr>(
      "ICSR", GOLDEN_OPS(reg_access_switch_icsr_ext), 1040,
      [](Icsr &r) {
        r.base_address = 0xDEADBEEF;
        // num_reads is nine bits wide: over 0xFF its word reads FF FF FE 01, so bits 8 to 0 are
        // written and the 23 above are kept. Eight bits could not express 256, the length of data.
        r.num_reads = 1;
        r.data[0] = 0x11111111;
        r.data[255] = 0xA0B0C0D0;
      },
      {Words(0x04, {0xDEADBEEF, 1}), Words(0x10, {0x11111111}), Words(0x40C, {0xA0B0C0D0})},
      {Words(0x04, {0xDEADBEEF}), {0x08, {0xFF, 0xFF, 0xFE, 0x01}}, Fill(0x10, 1024, 0x00), Words(0x10, {0x11111111}), Words(0x40C, {0xA0B0C0D0})},
      Unchanged<Icsr>,
      Header("reg_access_switch_icsr_ext") +
          "base_address         : 0xdeadbeef\n"
          "num_reads            : 0x1\n" +
          Lines("data_%03d            : 0x%08x\n", icsr_data)));

  cases.push_back(Golden<Mkdc>(
      "MKDC", GOLDEN_OPS(reg_access_switch_mkdc_reg_ext), 44,
      [](Mkdc &m) {
        // error_code is the low nibble of the first word and session_id its upper half. The 12
        // bits between them are kept, hence 0x1234FFF3. Beyond byte 11 the 44-byte image has no
        // edits, so the rest must stay as it was.
        m.error_code = 3;
        m.session_id = 0x1234;
        m.current_keep_alive_counter = 0x11223344;
        m.next_keep_alive_counter = 0x55667788;
      },
      {Words(0x00, {0x12340003, 0x11223344, 0x55667788})},
      {Words(0x00, {0x1234FFF3, 0x11223344, 0x55667788})}, Unchanged<Mkdc>,
      Header("reg_access_switch_mkdc_reg_ext") +
          "error_code           : BAD_SOURCE_ADDRESS (0x3)\n"
          "session_id           : 0x1234\n"
          "current_keep_alive_counter : 0x11223344\n"
          "next_keep_alive_counter : 0x55667788\n"));
  return cases;
}

// type is two bits wide in memory, so the cases for 0 to 3 cover each value it can have there.
TEST(SwitchRegisterLayouts, MddtPayloadsByType) { golden::Run(MddtCases()); }

TEST(SwitchRegisterLayouts, MddqDataByQueryType) { golden::Run(MddqCases()); }

TEST(SwitchRegisterLayouts, RegisterImagesAndListings) { golden::Run(RegisterCases()); }

TEST(SwitchRegisterLayouts, RootIsTheIcsrImage) {
  using Root = reg_access_switch_reg_access_switch_Nodes;
  // 1040 is ICSR's own size, 16 bytes plus 256 words: the root is as large as the one register it
  // moves, though its structure holds nine members.
  EXPECT_EQ(reg_access_switch_reg_access_switch_Nodes_size(), 1040u);

  // pack and unpack are ICSR's on the same memory
  golden::ExpectMovesMember(GOLDEN_OPS(reg_access_switch_reg_access_switch_Nodes),
                            GOLDEN_OPS(reg_access_switch_icsr_ext), &Root::icsr_ext);

  // the zero listing: nine member blocks in the table's order, each at level 1
  auto zero = Zeroed<Root>();
  using golden::Block;
  // The expected text comes from the members' own print functions, so this comparison checks
  // names, order and indent level, not what each block says. A member added to the root needs its
  // Block at the same position here.
  const std::string expected =
      Header("reg_access_switch_reg_access_switch_Nodes") +
      Block("mddt_reg_ext", [&](FILE *f) { reg_access_switch_mddt_reg_ext_print(&zero->mddt_reg_ext, f, 1); }) +
      Block("icam_reg_ext", [&](FILE *f) { reg_access_switch_icam_reg_ext_print(&zero->icam_reg_ext, f, 1); }) +
      Block("mrsr_ext", [&](FILE *f) { reg_access_switch_mrsr_ext_print(&zero->mrsr_ext, f, 1); }) +
      Block("pmaos_reg_ext", [&](FILE *f) { reg_access_switch_pmaos_reg_ext_print(&zero->pmaos_reg_ext, f, 1); }) +
      Block("mdsr_reg_ext", [&](FILE *f) { reg_access_switch_mdsr_reg_ext_print(&zero->mdsr_reg_ext, f, 1); }) +
      Block("mkdc_reg_ext", [&](FILE *f) { reg_access_switch_mkdc_reg_ext_print(&zero->mkdc_reg_ext, f, 1); }) +
      Block("mtcq_reg_ext", [&](FILE *f) { reg_access_switch_mtcq_reg_ext_print(&zero->mtcq_reg_ext, f, 1); }) +
      Block("mddq_ext", [&](FILE *f) { reg_access_switch_mddq_ext_print(&zero->mddq_ext, f, 1); }) +
      Block("icsr_ext", [&](FILE *f) { reg_access_switch_icsr_ext_print(&zero->icsr_ext, f, 1); });
  const std::string listing =
      CapturePrint([&](FILE *f) { reg_access_switch_reg_access_switch_Nodes_dump(zero.get(), f); });
  EXPECT_EQ(listing, expected);
  // a zero MDDT lists its register payload, a zero MDDQ no data
  EXPECT_NE(listing.find("\tprm_register_payload_ext:\n\t\t======== reg_access_switch_prm_register_payload_ext"),
            std::string::npos);
  EXPECT_NE(listing.find("\tquery_type           : Reserved (0x0)\n\tsie"), std::string::npos);
  // With query_type 0 the listing must not go on to a data block. The comparison above cannot show
  // that, since both of its sides come from the same MDDQ print function.
  EXPECT_EQ(listing.find("slot_name_ext:"), std::string::npos);
}

}  // namespace switch_register_layouts_test
