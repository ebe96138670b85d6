// Golden images and exact listings of the NV data, log, timestamp, lock, MCDD and MIRC
// registers and of the older adapter's version, GUID and table-of-contents records: reserved
// gaps kept over a buffer of ones, named reserved fields moved like any other, the type word
// listed through all its views, and the unions and roots that write only one member.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tests/tools_layouts/layout_goldens.h"
#include "tools_layouts/plvfw_layouts.h"
#include "tools_layouts/tools_open_layouts.h"

namespace nv_register_image_goldens_test {

using golden::Bytes;
using golden::Fill;
using golden::Golden;
using golden::Header;
using golden::Indent;
using golden::Lines;
using golden::Sparse;
using golden::Unchanged;
using golden::Words;

// The listing of a type word whose memory holds `word` (host order) and zeros after it: every
// view reads the same bytes through its own members.
std::string TypeListing(uint32_t word) {
  // A listing that outgrew this buffer would be cut off by snprintf rather than overrun it, and
  // the comparison with the real listing would then fail, so enlarge it when views are added.
  char text[2048];
  // The pieces that the narrower views show. For 0x03020110, low16 is 0x0110, byte2 is 0x02, byte3
  // is 0x03 and high16 is 0x0302. The split assumes a little-endian host, where the view's first
  // member takes the low bits of the word.
  const unsigned low16 = word & 0xFFFF, byte2 = (word >> 16) & 0xFF, byte3 = word >> 24, high16 = word >> 16;
  // The arguments follow the placeholders from top to bottom: one for global, three for each of
  // the eswitch, per_host, bmc and per_port views, two for per_module, then the whole word for
  // host and for tlv_type_dw. The members written as a literal 0x0 lie beyond the first four
  // bytes, which is why the memory after the word must be zero. The per_port view has its
  // param_class inside the word, so it prints byte3 instead.
  std::snprintf(text, sizeof text,
                "======== tools_open_tlv_type ========\n"
                "global:\n"
                "\t======== tools_open_global_type ========\n"
                "\tparam_idx            : 0x%x\n"
                "\tparam_class          : 0x0\n"
                "eswitch:\n"
                "\t======== tools_open_eswitch_type ========\n"
                "\tparam_idx            : 0x%x\n"
                "\tport                 : 0x%x\n"
                "\thost                 : 0x%x\n"
                "\tparam_class          : 0x0\n"
                "per_host:\n"
                "\t======== tools_open_per_host_type ========\n"
                "\tparam_idx            : 0x%x\n"
                "\tfunction             : 0x%x\n"
                "\thost                 : 0x%x\n"
                "\tparam_class          : 0x0\n"
                "bmc:\n"
                "\t======== tools_open_bmc_type ========\n"
                "\tparam_idx            : 0x%x\n"
                "\tchannel              : 0x%x\n"
                "\thost                 : 0x%x\n"
                "\tparam_class          : 0x0\n"
                "per_port:\n"
                "\t======== tools_open_per_port_type ========\n"
                "\tparam_idx            : 0x%x\n"
                "\tport                 : 0x%x\n"
                "\tparam_class          : 0x%x\n"
                "per_module:\n"
                "\t======== tools_open_configuration_item_type_class_module ========\n"
                "\tparameter_index      : 0x%x\n"
                "\tmodule_index         : 0x%x\n"
                "\ttype_class           : 0x0\n"
                "host:\n"
                "\t======== tools_open_host_type ========\n"
                "\tparam_idx            : 0x%x\n"
                "\thost                 : 0x0\n"
                "\tparam_class          : 0x0\n"
                "tlv_type_dw:\n"
                "\t======== tools_open_tlv_type_dw ========\n"
                "\ttlv_type_dw          : 0x%08x\n",
                word, low16, byte2, byte3, low16, byte2, byte3, low16, byte2, byte3, low16, byte2, byte3,
                low16, high16, word, word);
  return text;
}

// NV data headers: fields from the least significant bit up, the flags above writer_id.
void FillHeaderA(tools_open_nv_hdr_fifth_gen &h) {
  // Together the first-word values make 0x0143AB23: length in bits 8:0, writer_host_id in 11:9,
  // version in 15:12, writer_id in 20:16, read_current at bit 22 and rd_en at bit 24. Over a
  // buffer of ones the word becomes 0xFD63AB23, because bit 21 and bits 31:26 belong to no field,
  // while default_ and over_en still write their zeros at bits 23 and 25.
  h.length = 0x123;
  h.writer_host_id = 5;
  h.version = 0xA;
  h.writer_id = 3;
  h.read_current = 1;
  h.rd_en = 1;
  // The type is set as one whole word here, whereas FillHeaderB goes through a view. The same
  // number has to be passed to HeaderListing for kHeaderA.
  h.type.tlv_type_dw.tlv_type_dw = 0x03020110;
}

// Sets the type through the per-port view, so that the listing proves the views share memory:
// class 0x05, port 0x06 and index 0x0708 read back as the word 0x05060708. The first word comes to
// 0x021E0100, with over_en at bit 25 and writer_id 30 (0x1E) from bit 16 up.
void FillHeaderB(tools_open_nv_hdr_fifth_gen &h) {
  h.length = 0x100;
  // A value without a name, so the listing has to fall back to "unknown (0x1e)"; FillHeaderA
  // covers a named one.
  h.writer_id = 30;
  h.over_en = 1;
  h.type.per_port.param_class = 0x05;
  h.type.per_port.port = 0x06;
  h.type.per_port.param_idx = 0x0708;
}

// Builds the header's listing at level 0. The type's listing gets one more tab under its label,
// and callers that nest the header in a register indent the whole result again, so the views end
// up three levels deep there.
std::string HeaderListing(const std::string &first_word, uint32_t type_word) {
  return Header("tools_open_nv_hdr_fifth_gen") + first_word + "type:\n" + Indent(TypeListing(type_word));
}

// What FillHeaderA must print. The fields that it leaves alone are listed as zeros, which relies
// on Golden zeroing the structure before the fill runs. Change this text and that function
// together.
const std::string kHeaderA =
    HeaderListing("length               : 0x123\n"
                  "writer_host_id       : 0x5\n"
                  "version              : 0xa\n"
                  "writer_id            : NV_WRITER_ID_BMC (0x3)\n"
                  "read_current         : 0x1\n"
                  "default_             : 0x0\n"
                  "rd_en                : 0x1\n"
                  "over_en              : 0x0\n",
                  0x03020110);

// What FillHeaderB must print; the type word is the one its three per-port members add up to.
const std::string kHeaderB =
    HeaderListing("length               : 0x100\n"
                  "writer_host_id       : 0x0\n"
                  "version              : 0x0\n"
                  "writer_id            : unknown (0x1e)\n"
                  "read_current         : 0x0\n"
                  "default_             : 0x0\n"
                  "rd_en                : 0x0\n"
                  "over_en              : 0x1\n",
                  0x05060708);

// The MCDD fields that register and descriptor share, and their image.
template <typename T>
void FillMcdd(T &m) {
  // The handle fills 24 bits, so the top byte of the first word belongs to no field. The tests
  // that pack over ones add an edit for that byte.
  m.update_handle = 0xABCDEF;
  m.offset = 0x10203040;
  m.size = 0x5566;
  // Despite their names, reserved1 and reserved2 are packed and listed like other fields, so they
  // get values of their own. With size in the lower half and reserved1 in the upper half, the
  // third word is 0x77885566.
  m.reserved1 = 0x7788;
  m.reserved2 = 0x99AABBCC;
  m.data_page_phys_addr_msb = 0x1;
  m.data_page_phys_addr_lsb = 0xFFFF0000;
  m.mailbox_page_phys_addr_msb = 0x2;
  m.mailbox_page_phys_addr_lsb = 0x3000;
}

// Eight words from offset 0, thus the first 32 bytes of both layouts. The first word is given as
// it looks over zeros; over ones its top byte has to be overridden by a later edit.
const golden::Edit kMcddWords =
    Words(0x00, {0x00ABCDEF, 0x10203040, 0x77885566, 0x99AABBCC, 0x1, 0xFFFF0000, 0x2, 0x3000});

// The lines without the header, so that both layouts can put their own name in front. Labels are
// padded to 20 columns, and the longer address labels push their colon to the right. The addresses
// print as eight digits, the other values without leading zeros.
const std::string kMcddListing =
    "update_handle        : 0xabcdef\n"
    "offset               : 0x10203040\n"
    "size                 : 0x5566\n"
    "reserved1            : 0x7788\n"
    "reserved2            : 0x99aabbcc\n"
    "data_page_phys_addr_msb : 0x00000001\n"
    "data_page_phys_addr_lsb : 0xffff0000\n"
    "mailbox_page_phys_addr_msb : 0x00000002\n"
    "mailbox_page_phys_addr_lsb : 0x00003000\n";

// Builds the cases without running them; golden::Run calls their checks later. They pass Unchanged
// because the expected ones-image carries the same field values as the filled structure, so
// unpacking it over that structure must alter nothing, including members that no image bit
// reaches.
std::vector<golden::Case> ToolsOpenCases() {
  std::vector<golden::Case> cases;

  // MNVGN: bytes 0x04-0x0F and the header's third word stay as the buffer held them.
  cases.push_back(Golden<tools_open_mnvgn>(
      "mnvgn", GOLDEN_OPS(tools_open_mnvgn), 156,
      [](tools_open_mnvgn &r) {
        // The pointer is the first word. The header starts at 0x10 and takes three words, which
        // puts the data at 0x1C, and 0x1C + 128 gives the size of 156 bytes.
        r.nv_pointer = 0x11223344;
        FillHeaderA(r.nv_hdr);
        // Marking the first and last elements pins both ends of the array, at 0x1C and 0x1C + 127
        // = 0x9B. The elements between them are packed as zeros, so the ones-image first needs a
        // Fill of 128 zeros and only then the two marks, since later edits win.
        r.nv_data[0] = 0xA0;
        r.nv_data[127] = 0xAF;
      },
      {Words(0x00, {0x11223344}), Words(0x10, {0x0143AB23, 0x03020110}), {0x1C, {0xA0}}, {0x9B, {0xAF}}},
      {Words(0x00, {0x11223344}), Words(0x10, {0xFD63AB23, 0x03020110}), Fill(0x1C, 128, 0x00), {0x1C, {0xA0}}, {0x9B, {0xAF}}},
      Unchanged<tools_open_mnvgn>,
      Header("tools_open_mnvgn") + "nv_pointer           : 0x11223344\n" + "nv_hdr:\n" + Indent(kHeaderA) +
          Lines("nv_data_%03d         : 0x%x\n", Sparse(128, {{0, 0xA0}, {127, 0xAF}}))));

  // MGNLE: bytes 0x1C-0x2B between the header and the log data are kept, and so are the
  // bits around lost_events and synced_time. The type word filled through the per-port
  // view unpacks into the same memory.
  cases.push_back(Golden<tools_open_mgnle>(
      "mgnle", GOLDEN_OPS(tools_open_mgnle), 172,
      [](tools_open_mgnle &r) {
        r.le_pointer = 0x01020304;
        // lost_events occupies bits 27:24 and synced_time bit 31, which gives 0x89000000. Over
        // ones the word is 0xF9FFFFFF, as bits 30:28 and 23:0 are left alone.
        r.lost_events = 0x9;
        r.synced_time = 1;
        r.time_h = 0xA1B2C3D4;
        r.time_l = 0x0F0E0D0C;
        FillHeaderB(r.nv_hdr);
        // The log data starts at 0x2C, so the last element lands at 0xAB, the final byte of the
        // 172.
        r.log_data[0] = 0x11;
        r.log_data[127] = 0x22;
      },
      {Words(0x00, {0x01020304, 0x89000000, 0xA1B2C3D4, 0x0F0E0D0C, 0x021E0100, 0x05060708}), {0x2C, {0x11}}, {0xAB, {0x22}}},
      {Words(0x00, {0x01020304, 0xF9FFFFFF, 0xA1B2C3D4, 0x0F0E0D0C, 0xFE3E0100, 0x05060708}),
       Fill(0x2C, 128, 0x00),
       {0x2C, {0x11}},
       {0xAB, {0x22}}},
      Unchanged<tools_open_mgnle>,
      Header("tools_open_mgnle") +
          "le_pointer           : 0x01020304\n"
          "lost_events          : 0x9\n"
          "synced_time          : 0x1\n"
          "time_h               : 0xa1b2c3d4\n"
          "time_l               : 0x0f0e0d0c\n"
          "nv_hdr:\n" +
          Indent(kHeaderB) + Lines("log_data_%03d        : 0x%x\n", Sparse(128, {{0, 0x11}, {127, 0x22}}))));

  // MVTS: the version prints major, sub-minor, minor; bits 7:0 of the date's second word
  // are kept.
  cases.push_back(Golden<tools_open_mvts>(
      "mvts", GOLDEN_OPS(tools_open_mvts), 20,
      [](tools_open_mvts &r) {
        // The two flags are bits 31 and 29, giving 0xA0000000. running_flag lies between them and
        // stays zero, and it is still written: that clears bit 30 in the ones-image, 0xBFFFFFFF.
        r.check_timestamp_flag = 1;
        r.clear_all_ts_flag = 1;
        // Braced values are assigned in the order of declaration: major, sub-minor, minor. In the
        // image the minor number takes the upper half of its word, hence 0x9ABC5678.
        r.timestamp.fw_version = {0x1234, 0x5678, 0x9ABC};
        // Day, month, year, seconds, minutes, hour. The image has the year on top of the first
        // word (0x20260C1F) and the hour on top of the second (0x172A3B00).
        r.timestamp.ts_entry = {0x1F, 0x0C, 0x2026, 0x3B, 0x2A, 0x17};
      },
      {Words(0x00, {0xA0000000, 0x12340000, 0x9ABC5678, 0x20260C1F, 0x172A3B00})},
      {Words(0x00, {0xBFFFFFFF, 0x1234FFFF, 0x9ABC5678, 0x20260C1F, 0x172A3BFF})}, Unchanged<tools_open_mvts>,
      Header("tools_open_mvts") +
          "check_timestamp_flag : 0x1\n"
          "running_flag         : 0x0\n"
          "clear_all_ts_flag    : 0x1\n"
          "timestamp:\n" +
          Indent(Header("tools_open_timestamp") + "fw_version:\n" +
                 Indent(Header("tools_open_fw_version") +
                        "fw_ver_major         : 0x1234\n"
                        "fw_ver_subminor      : 0x5678\n"
                        "fw_ver_minor         : 0x9abc\n") +
                 "ts_entry:\n" +
                 Indent(Header("tools_open_ts_entry") +
                        "ts_day               : 0x1f\n"
                        "ts_month             : 0xc\n"
                        "ts_year              : 0x2026\n"
                        "ts_seconds           : 0x3b\n"
                        "ts_minutes           : 0x2a\n"
                        "ts_hour              : 0x17\n"))));

  // MLOCK: the 64-bit key in bytes 0x08-0x0F, printed in sixteen digits.
  cases.push_back(Golden<tools_open_mlock>(
      "mlock", GOLDEN_OPS(tools_open_mlock), 16,
      [](tools_open_mlock &r) {
        // An eight-bit field in the low end of a big-endian word, so it is found at byte 0x03.
        // Bytes 0x00-0x02 and 0x04-0x07 have no edit and must keep the buffer's fill.
        r.operation = 0xC3;
        // No two bytes of the key are alike, so a swap of bytes or of the two halves would show up
        // in the image.
        r.key = 0x0123456789ABCDEFull;
      },
      {{0x03, {0xC3}}, Words(0x08, {0x01234567, 0x89ABCDEF})}, {{0x03, {0xC3}}, Words(0x08, {0x01234567, 0x89ABCDEF})},
      Unchanged<tools_open_mlock>,
      Header("tools_open_mlock") +
          "operation            : 0xc3\n"
          "key                  : 0x0123456789abcdef\n"));

  // The extra edit in the ones-image must follow kMcddWords: it replaces the 0x00 on top of the
  // 24-bit handle with the kept 0xFF, making the first word 0xFFABCDEF.
  cases.push_back(Golden<tools_open_mcdd_reg>(
      "mcdd_reg", GOLDEN_OPS(tools_open_mcdd_reg), 32, FillMcdd<tools_open_mcdd_reg>, {kMcddWords},
      {kMcddWords, {0x00, {0xFF}}}, Unchanged<tools_open_mcdd_reg>, Header("tools_open_mcdd_reg") + kMcddListing));

  cases.push_back(Golden<tools_open_mcdd_descriptor>(
      "mcdd_descriptor", GOLDEN_OPS(tools_open_mcdd_descriptor), 36,
      [](tools_open_mcdd_descriptor &d) {
        // The shared fields come first, then the descriptor's own fourth-row word at 0x20: status
        // in the low byte, error above it and reserved3 in the upper half, together 0xBEEFA55A. It
        // has no gaps, so it is the same over zeros and over ones.
        FillMcdd(d);
        d.status = 0x5A;
        d.error = 0xA5;
        d.reserved3 = 0xBEEF;
      },
      {kMcddWords, Words(0x20, {0xBEEFA55A})}, {kMcddWords, {0x00, {0xFF}}, Words(0x20, {0xBEEFA55A})},
      Unchanged<tools_open_mcdd_descriptor>,
      Header("tools_open_mcdd_descriptor") + kMcddListing +
          "status               : 0x5a\n"
          "error                : 0xa5\n"
          "reserved3            : 0xbeef\n"));

  cases.push_back(Golden<tools_open_mirc_reg>(
      "mirc_reg", GOLDEN_OPS(tools_open_mirc_reg), 8,
      [](tools_open_mirc_reg &r) {
        r.status_code = 0x7E;
        // This field is moved like any other in spite of its name, so it appears in both images
        // and in the listing.
        r.reserved = 0xDEADBEEF;
      },
      {{0x03, {0x7E}}, Words(0x04, {0xDEADBEEF})}, {{0x03, {0x7E}}, Words(0x04, {0xDEADBEEF})},
      Unchanged<tools_open_mirc_reg>,
      Header("tools_open_mirc_reg") +
          "status_code          : 0x7e\n"
          "reserved             : 0xdeadbeef\n"));

  // The auxiliary header's reserved0 and reserved1 are fields; bits 27:24 are not.
  cases.push_back(Golden<tools_open_aux_tlv_header>(
      "aux_tlv_header", GOLDEN_OPS(tools_open_aux_tlv_header), 20,
      [](tools_open_aux_tlv_header &h) {
        // The first word is 0xA0030201, from header_type in the top four bits down to
        // minor_version in the lowest byte. Over ones it becomes 0xAF030201.
        h.minor_version = 1;
        h.major_version = 2;
        h.type = 3;
        h.header_type = 0xA;
        h.length = 0x100;
        // The checksum is an arbitrary number that pack merely stores. It covers half a word, so
        // the upper half keeps the fill and reads 0xFFFFBEEF over ones.
        h.crc = 0xBEEF;
        h.reserved0 = 0x11111111;
        h.reserved1 = 0x22222222;
      },
      {Words(0x00, {0xA0030201, 0x100, 0xBEEF, 0x11111111, 0x22222222})},
      {Words(0x00, {0xAF030201, 0x100, 0xFFFFBEEF, 0x11111111, 0x22222222})}, Unchanged<tools_open_aux_tlv_header>,
      Header("tools_open_aux_tlv_header") +
          "minor_version        : 0x1\n"
          "major_version        : 0x2\n"
          "type                 : 0x3\n"
          "header_type          : 0xa\n"
          "length               : 0x00000100\n"
          "crc                  : 0xbeef\n"
          "reserved0            : 0x11111111\n"
          "reserved1            : 0x22222222\n"));

  // The stand-alone 64-bit word: more significant half first, sixteen digits.
  cases.push_back(Golden<tools_open_uint64>(
      "uint64", GOLDEN_OPS(tools_open_uint64), 8, [](tools_open_uint64 &u) { u.uint64 = 0x0000000100000002ull; },
      {Words(0x00, {0x1, 0x2})}, {Words(0x00, {0x1, 0x2})}, Unchanged<tools_open_uint64>,
      Header("tools_open_uint64") + "uint64               : 0x0000000100000002\n"));
  return cases;
}

// The checks use EXPECT, so one failing case does not stop those after it, and the trace set by
// Run names the case that failed.
TEST(NvRegisterGoldens, ToolsOpenRegisters) { golden::Run(ToolsOpenCases()); }

// The same field values give the same first 32 bytes, whatever the buffer held.
TEST(NvRegisterGoldens, McddRegisterAndDescriptorShareTheirFirst32Bytes) {
  tools_open_mcdd_reg reg;
  tools_open_mcdd_descriptor descriptor;
  // Both locals start out indeterminate, and FillMcdd does not set the descriptor's error and
  // reserved3. Without the zeroing, pack would read values that were never written.
  std::memset(&reg, 0, sizeof reg);
  std::memset(&descriptor, 0, sizeof descriptor);
  FillMcdd(reg);
  FillMcdd(descriptor);
  // This field belongs to the word at 0x20, so it must not disturb the 32 bytes being compared.
  descriptor.status = 0xFF;
  for (uint8_t fill : {0x00, 0xEE}) {
    // The register needs only 32 bytes; the four spare ones are there to show, in the last check
    // of the loop, that its pack stops at its end.
    Bytes reg_image(36, fill), descriptor_image(36, fill);
    tools_open_mcdd_reg_pack(&reg, reg_image.data());
    tools_open_mcdd_descriptor_pack(&descriptor, descriptor_image.data());
    EXPECT_EQ(Bytes(reg_image.begin(), reg_image.begin() + 32),
              Bytes(descriptor_image.begin(), descriptor_image.begin() + 32))
        << int(fill);
    EXPECT_EQ(Bytes(reg_image.begin() + 32, reg_image.end()), Bytes(4, fill));
  }
}

// The query and NV configuration unions write only their pack member: the per-port reply
// within the first 20 bytes, the base MAC and GUID record in the first 16.
TEST(NvRegisterGoldens, UnionsWriteOnlyTheirPackMember) {
  using layout_goldens::AllZeroOutside;
  using layout_goldens::WrittenBits;
  // The mask marks the bits that pack sets to the structure's value over either fill. WrittenBits
  // keeps its structures on the heap, so a large union does not burden the stack.
  const Bytes hcr = WrittenBits(tools_open_hcr_cmds_pack, tools_open_hcr_cmds_size());
  EXPECT_EQ(hcr.size(), 264u);
  // The last index is inclusive, so 0 to 19 allows exactly the first 20 of the 264 bytes.
  EXPECT_TRUE(AllZeroOutside(hcr, 0, 19));
  EXPECT_EQ(hcr[0x12], 0xFF);  // the per-port reply's last field; the global reply ends at 0x07
  // The mask tells where the union writes, not which member supplies the bits. This compares the
  // union's pack and unpack with those of the member itself on patterned memory.
  golden::ExpectMovesMember(GOLDEN_OPS(tools_open_hcr_cmds), GOLDEN_OPS(tools_open_query_def_params_per_port),
                            &tools_open_hcr_cmds::query_def_params_per_port);

  const Bytes nv_cfg = WrittenBits(tools_open_nv_cfg_pack, tools_open_nv_cfg_size());
  EXPECT_EQ(nv_cfg.size(), 256u);
  // Stronger than the check for the other union: here the first 16 bytes must be written in full,
  // with no reserved bit among them.
  EXPECT_EQ(Bytes(nv_cfg.begin(), nv_cfg.begin() + 16), Bytes(16, 0xFF));
  EXPECT_TRUE(AllZeroOutside(nv_cfg, 0, 15));
  golden::ExpectMovesMember(GOLDEN_OPS(tools_open_nv_cfg), GOLDEN_OPS(tools_open_nv_base_mac_guid),
                            &tools_open_nv_cfg::nv_base_mac_guid);
}

// Unpacked as image information, the manufacturing view's text members hold no NUL within
// their size; each still prints at most its field's characters.
TEST(NvRegisterGoldens, TextOfAnOverlaidViewPrintsWithinItsField) {
  Bytes image(1024, 0);
  // The text view is expected to begin with "AB", the reverse of the image's order, because the
  // minor version comes first in the structure's memory and the major version second.
  image[0] = 'B';  // major_version
  image[1] = 'A';  // minor_version
  std::memset(&image[0x24], 'P', 16);
  std::memset(&image[0x1D0], 'D', 256);
  auto misc = Zeroed<tools_open_misc_structs>();
  tools_open_misc_structs_unpack(misc.get(), image.data());
  // Precondition of this test: without a terminator in the member, only a length limit can end the
  // printed text. Should a layout change bring a NUL into it, the test would no longer exercise
  // that limit, so it stops here.
  ASSERT_EQ(std::memchr(misc->mfg_info.psid, 0, sizeof misc->mfg_info.psid), nullptr);
  ASSERT_EQ(std::memchr(misc->mfg_info.orig_prs_name, 0, sizeof misc->mfg_info.orig_prs_name), nullptr);

  const std::string text = CapturePrint([&](FILE *f) { tools_open_misc_structs_print(misc.get(), f, 0); });
  EXPECT_NE(text.find("\npsid                 : \"AB" + std::string(14, 'P') + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\norig_prs_name        : \"" + std::string(96, 'D') + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ndescription          : \"" + std::string(256, 'D') + "\"\n"), std::string::npos);
}

// Each root lists every member under its own label, in order, over the same memory.
TEST(NvRegisterGoldens, RootsListEveryBranchUnderItsLabel) {
  using layout_goldens::TopLabels;
  // Zeroed memory is enough, since the labels do not depend on values. TopLabels skips lines that
  // begin with a tab, so labels nested inside a branch are not counted, and comparing whole
  // vectors catches a missing, extra or reordered branch.
  auto tools_open = Zeroed<tools_open_tools_open>();
  EXPECT_EQ(TopLabels(CapturePrint([&](FILE *f) { tools_open_tools_open_print(tools_open.get(), f, 0); })),
            (std::vector<std::string>{"NVConfig:", "AceessRegisters:", "HcrCmds:", "AuxImgData:", "MiscStructs:",
                                      "mcdd_reg:", "mcdd_descriptor:", "mirc_reg:"}));
  auto nodes = Zeroed<plvfw_plvfw_Nodes>();
  EXPECT_EQ(TopLabels(CapturePrint([&](FILE *f) { plvfw_plvfw_Nodes_print(nodes.get(), f, 0); })),
            (std::vector<std::string>{"register_mfai:", "itoc_entry:", "guids:", "itoc_header:", "device_info:",
                                      "mfg_info:", "image_info:"}));
}

// The identifier is passed as text with its sixteen digits already written out, so leading zeros
// have to be supplied by the caller.
std::string UidEntryListing(unsigned num_allocated, unsigned step, const char *uid) {
  char text[256];
  std::snprintf(text, sizeof text,
                "======== plvfw_uid_entry ========\n"
                "num_allocated        : 0x%x\n"
                "step                 : 0x%x\n"
                "uid                  : 0x%s\n",
                num_allocated, step, uid);
  return text;
}

std::vector<golden::Case> PlvfwCases() {
  std::vector<golden::Case> cases;

  // Each element a complete 16-byte entry: guids element 1 at 0x10, macs element 0 at 0x20.
  cases.push_back(Golden<plvfw_guids>(
      "guids", GOLDEN_OPS(plvfw_guids), 64,
      [](plvfw_guids &g) {
        // Values go in as num_allocated, step and uid. The first word holds step above
        // num_allocated, 0x0108, and the identifier fills the last two words of the entry, upper
        // half first. The upper half of the first word and the whole second word are kept, so over
        // ones they read 0xFFFF0108 and 0xFFFFFFFF.
        g.guids[1] = {0x08, 0x01, 0x0002C90300001234ull};
        // The two guids take 32 bytes, so this entry starts at 0x20. The entries left at zero are
        // packed as well: in the ones-image their named bits turn to zero while their gaps stay
        // set.
        g.macs[0] = {0x10, 0x02, 0x0000F452140ABCDEull};
      },
      {Words(0x10, {0x0108, 0, 0x0002C903, 0x00001234}), Words(0x20, {0x0210, 0, 0x0000F452, 0x140ABCDE})},
      {Words(0x00, {0xFFFF0000, 0xFFFFFFFF, 0, 0}), Words(0x10, {0xFFFF0108, 0xFFFFFFFF, 0x0002C903, 0x00001234}),
       Words(0x20, {0xFFFF0210, 0xFFFFFFFF, 0x0000F452, 0x140ABCDE}), Words(0x30, {0xFFFF0000, 0xFFFFFFFF, 0, 0})},
      Unchanged<plvfw_guids>,
      Header("plvfw_guids") + "guids_000:\n" + Indent(UidEntryListing(0, 0, "0000000000000000")) + "guids_001:\n" +
          Indent(UidEntryListing(0x08, 0x01, "0002c90300001234")) + "macs_000:\n" +
          Indent(UidEntryListing(0x10, 0x02, "0000f452140abcde")) + "macs_001:\n" +
          Indent(UidEntryListing(0, 0, "0000000000000000"))));

  // Names keep their capitals; the time sits above bits 7:0 of the third word.
  cases.push_back(Golden<plvfw_FW_VERSION>(
      "FW_VERSION", GOLDEN_OPS(plvfw_FW_VERSION), 16,
      [](plvfw_FW_VERSION &v) { v = {0x0010, 0x0203, 0x0405, 0x0C, 0x22, 0x33, 0x1C, 0x02, 0x2026}; },
      {Words(0x00, {0x00100000, 0x04050203, 0x33220C00, 0x2026021C})},
      {Words(0x00, {0x0010FFFF, 0x04050203, 0x33220CFF, 0x2026021C})}, Unchanged<plvfw_FW_VERSION>,
      Header("plvfw_FW_VERSION") +
          "MAJOR                : 0x10\n"
          "SUBMINOR             : 0x203\n"
          "MINOR                : 0x405\n"
          "Hour                 : 0xc\n"
          "Minutes              : 0x22\n"
          "Seconds              : 0x33\n"
          "Day                  : 0x1c\n"
          "Month                : 0x2\n"
          "Year                 : 0x2026\n"));

  // The same three numbers as in the case above, and the same first two words: the major number in
  // the upper half of the first, whose lower half is kept, then the minor number above the
  // sub-minor one.
  cases.push_back(Golden<plvfw_TRIPPLE_VERSION>(
      "TRIPPLE_VERSION", GOLDEN_OPS(plvfw_TRIPPLE_VERSION), 8,
      [](plvfw_TRIPPLE_VERSION &v) { v = {0x0010, 0x0203, 0x0405}; }, {Words(0x00, {0x00100000, 0x04050203})},
      {Words(0x00, {0x0010FFFF, 0x04050203})}, Unchanged<plvfw_TRIPPLE_VERSION>,
      Header("plvfw_TRIPPLE_VERSION") +
          "MAJOR                : 0x10\n"
          "SUBMINOR             : 0x203\n"
          "MINOR                : 0x405\n"));

  // size and flash_addr of 1 set bit 2; bits 1:0 of both words and bytes 0x0C-0x13 are
  // the buffer's.
  cases.push_back(Golden<plvfw_itoc_entry>(
      "itoc_entry", GOLDEN_OPS(plvfw_itoc_entry), 32,
      [](plvfw_itoc_entry &e) {
        e.size = 1;
        e.param0 = 0x12345;
        // Bit 30 of the second word, above param0, which gives 0x40012345. Bit 31 is zipped_image,
        // left at zero, and it reads zero over ones too because it is a field.
        e.cache_line_crc = 1;
        e.param1 = 0xCAFEBABE;
        e.flash_addr = 1;
        // Bit 31 of the word that also holds flash_addr, so the two together give 0x80000004.
        e.relative_addr = 1;
        e.section_crc = 0x4321;
        // Bit 16, just above the checksum. device_data is bit 17 and is written as zero, which
        // turns the kept upper half over ones into 0xFFFD.
        e.no_crc = 1;
        e.itoc_entry_crc = 0x8765;
      },
      {Words(0x00, {0x00000004, 0x40012345, 0xCAFEBABE}), Words(0x14, {0x80000004, 0x00014321, 0x00008765})},
      {Words(0x00, {0x00000007, 0x40012345, 0xCAFEBABE}), Words(0x14, {0x80000007, 0xFFFD4321, 0xFFFF8765})},
      Unchanged<plvfw_itoc_entry>,
      Header("plvfw_itoc_entry") +
          "size                 : 0x1\n"
          "type                 : 0x0\n"
          "param0               : 0x12345\n"
          "cache_line_crc       : 0x1\n"
          "zipped_image         : 0x0\n"
          "param1               : 0xcafebabe\n"
          "flash_addr           : 0x1\n"
          "relative_addr        : 0x1\n"
          "section_crc          : 0x4321\n"
          "no_crc               : 0x1\n"
          "device_data          : 0x0\n"
          "itoc_entry_crc       : 0x8765\n"));
  return cases;
}

TEST(NvRegisterGoldens, OlderAdapterImageRecords) { golden::Run(PlvfwCases()); }

// The device information's major number is nine bits wide: 0x100 survives pack and unpack.
TEST(NvRegisterGoldens, DeviceInformationMajorVersionKeepsNineBits) {
  auto info = Zeroed<plvfw_device_info>();
  // The lowest value that needs the ninth bit: a field or member of eight bits would bring it back
  // as 0.
  info->major_version = 0x100;
  info->minor_version = 0xFF;
  Bytes image(512, 0x00);
  plvfw_device_info_pack(info.get(), image.data());
  // The word at 0x10 is 0x000100FF: the major number starts at bit 8, so its ninth bit falls into
  // the second byte, and the minor number fills the lowest byte.
  EXPECT_EQ(Bytes(image.begin() + 0x10, image.begin() + 0x14), (Bytes{0x00, 0x01, 0x00, 0xFF}));
  auto back = Zeroed<plvfw_device_info>();
  plvfw_device_info_unpack(back.get(), image.data());
  EXPECT_EQ(back->major_version, 0x100);
  EXPECT_EQ(back->minor_version, 0xFF);
}

}  // namespace nv_register_image_goldens_test
