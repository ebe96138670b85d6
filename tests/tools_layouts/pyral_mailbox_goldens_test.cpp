// Golden images and listings of the switch family's top layouts: the PHY microcontroller
// data memory, the ICMD command payloads, the access-register frame and the ICMD mailbox
// under the root union. Union packs go to the last member only, so most images are checked
// for what they leave untouched as much as for what they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/tools_layouts/layout_goldens.h"
#include "tests/tools_layouts/print_capture.h"
#include "tests/tools_layouts/zeroed_layout.h"
#include "tools_layouts/pyral_layouts.h"

namespace pyral_mailbox_goldens_test {

using layout_goldens::Bytes;
using layout_goldens::Count;
using layout_goldens::NonZero;
using layout_goldens::Pack;
using layout_goldens::Slice;
using layout_goldens::UnpackReadsOnly;
using layout_goldens::WrittenBits;

// Checks the half-open range from first up to but not including end, so adjacent areas can share a
// boundary value. The caller must keep end within the image, as nothing here checks it. An empty
// range counts as zero.
bool ZeroIn(const Bytes &image, size_t first, size_t end) {
  return std::all_of(image.begin() + static_cast<long>(first), image.begin() + static_cast<long>(end),
                     [](uint8_t b) { return b == 0; });
}

// Lines of `text` that start with exactly `tabs` tabs and end in ':'.
std::vector<std::string> LabelsAt(const std::string &text, size_t tabs) {
  // Labels are returned without their tabs but with the colon: for tabs = 1, "\tcmd:" gives
  // "cmd:". Field lines end in a value and header lines in '=', so neither is taken. Text after
  // the last newline is ignored.
  std::vector<std::string> labels;
  size_t start = 0;
  // The step sets start before it searches for the next newline, and that order matters: searching
  // from the old start would find the same newline again.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    const std::string line = text.substr(start, end - start);
    // The size test comes first because line[tabs] is read later in the condition. The test for a
    // further tab keeps out labels that are nested deeper.
    if (line.size() > tabs && line.compare(0, tabs, std::string(tabs, '\t')) == 0 && line[tabs] != '\t' &&
        line.back() == ':')
      labels.push_back(line.substr(tabs));
  }
  return labels;
}

// Prints at indent 0, so members of the printed structure appear at LabelsAt level 0. T is deduced
// from both arguments, so a print function paired with a value of another layout does not compile.
template <typename T>
std::string Listing(void (*print)(const T *, FILE *, int), const T &value) {
  return CapturePrint([&](FILE *f) { print(&value, f, 0); });
}

// ---- PHY microcontroller data memory

TEST(PyralPhyUcMemoryGoldens, AreasSitWhereTheMemoryMapPutsThem) {
  ASSERT_EQ(pyral_phy_uc_data_ports_size(), 33376u);
  ASSERT_EQ(pyral_port_debug_size(), 4800u);
  auto memory = Zeroed<pyral_phy_uc_data_ports>();
  // Each assignment picks the last element of its array, so the offset checked below depends on
  // the size of every element before it.
  memory->lane[7].subroutines_lifo.PlaceHolder = 0xA1B2C3D4;
  memory->port[1].debug.PlaceHolder = 0x11223344;
  memory->opamp_calibration_results.port[1].opamp_data[301].opamp_calib_range = 0x3F;
  // Twenty set bits pack as 00 0F FF FF. The word at 0x59C in the lane therefore has a zero first
  // byte, and the offset list below starts at 0x59D.
  memory->lane[7].dynamic_vars.var[51].data = 0xFFFFF;
  memory->lane[7].static_vars.ffe_tap8_sign = 1;
  const Bytes image = Pack(pyral_phy_uc_data_ports_pack, *memory, 33376);
  // NonZero gives the offsets in ascending order, and comparing the whole list also proves that no
  // other byte was touched. Lane 7 starts at 0x4AE0 + 7 * 1776 = 0x7B70, and var 51 lies at 0x4D0
  // + 51 * 4 = 0x59C within it. Opamp entry 301 of port 1 is the word at 0x4620 + 301 * 4 =
  // 0x4AD4, whose low byte is 0x4AD7.
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x2EA0, 0x2EA1, 0x2EA2, 0x2EA3,                  // port 1 debug word
                                                 0x4AD7,                                          // opamp entry 301
                                                 0x7B70 + 0x290 + 0x1BA,                          // bit 8 of the sign word
                                                 0x7B70 + 0x59D, 0x7B70 + 0x59E, 0x7B70 + 0x59F,  // var 51
                                                 0x81F0, 0x81F1, 0x81F2, 0x81F3}));               // lane 7 LIFO word
  EXPECT_EQ(Slice(image, 0x2EA0, 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(Slice(image, 0x81F0, 4), (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(image[0x4AD7], 0x3F);
  EXPECT_EQ(image[0x7B70 + 0x290 + 0x1BA], 0x01);
  EXPECT_EQ(Slice(image, 0x7B70 + 0x59C, 4), (Bytes{0x00, 0x0F, 0xFF, 0xFF}));

  // port 1's SerDes constants start the port at 0x21F0: its first word comes from the port element
  const Bytes ports = WrittenBits(pyral_phy_uc_data_ports_pack, 33376);
  // Comparing the element's own mask with its slice of the full map shows that nesting shifts the
  // fields without changing them. Port 1 runs from 0x21F0 for 8048 bytes and ends at 0x4160, where
  // the opamp results begin.
  EXPECT_EQ(Slice(ports, 0x21F0, 8048), Slice(WrittenBits(pyral_port_data_pack, 8048), 0, 8048));
  // Lane 7 is the last lane, and its 1776 bytes end exactly at the end of the memory, 0x8260 =
  // 33376.
  EXPECT_EQ(Slice(ports, 0x4AE0 + 7 * 1776, 1776), WrittenBits(pyral_lane_data_pack, 1776));
}

TEST(PyralPhyUcMemoryGoldens, RoundTripKeepsEveryReservedAreaZero) {
  const Bytes mask = WrittenBits(pyral_phy_uc_data_ports_pack, 33376);
  EXPECT_TRUE(UnpackReadsOnly(pyral_phy_uc_data_ports_unpack, mask));
  // Ranges are half-open and written as area base plus offset within the area. A change in an
  // element's size moves the bases of everything behind it, so these rows have to be recomputed
  // together.
  const struct {
    const char *what;
    size_t first;
    size_t end;
  } reserved[] = {
      {"shared constants", 0x128, 0x1C0},
      {"port 0 SerDes end", 0x0280 + 0xC30, 0x0280 + 0xCB0},
      {"port 0 debug after its word", 0x0F34, 0x21F0},
      {"port 1 SerDes end", 0x21F0 + 0xC30, 0x21F0 + 0xCB0},
      {"port 1 debug after its word", 0x2EA4, 0x4160},
      {"opamp port 0 tail", 0x4160 + 1208, 0x4620},
      {"opamp port 1 tail", 0x4620 + 1208, 0x4AE0},
      {"lane 0 consts end", 0x4AE0 + 0x27C, 0x4AE0 + 0x290},
      {"lane 0 search vars end", 0x4AE0 + 0x2CC, 0x4AE0 + 0x2E0},
      {"lane 0 static vars end", 0x4AE0 + 0x4A8, 0x4AE0 + 0x4D0},
      {"lane 7 LIFO after its word", 0x81F4, 0x8260},
  };
  for (const auto &r : reserved) EXPECT_TRUE(ZeroIn(mask, r.first, r.end)) << r.what;
  // 20-bit words: the top 12 bits of a data line, an opamp entry's top 15 bits
  EXPECT_EQ(Slice(mask, 0x4AE0 + 0x4D0, 4), (Bytes{0x00, 0x0F, 0xFF, 0xFF}));
  // An opamp entry covers bits 16:0, hence the single set bit in the second byte.
  EXPECT_EQ(Slice(mask, 0x4160, 4), (Bytes{0x00, 0x01, 0xFF, 0xFF}));
  // The sign word uses bits 8:0, one of them being the tap 8 sign in bit 8.
  EXPECT_EQ(Slice(mask, 0x7B70 + 0x290 + 0x1B8, 4), (Bytes{0x00, 0x00, 0x01, 0xFF}));

  // a patterned image unpacks and packs back to itself within the written bits
  Bytes pattern(33376);
  // Seven is odd, so the pattern runs through all 256 byte values before it repeats, and a field
  // read from a neighbouring place is likely to differ. Masking is needed because bits outside the
  // fields are lost in the unpack and come back as zero.
  for (size_t i = 0; i < pattern.size(); i++) pattern[i] = static_cast<uint8_t>(i * 7 + 3) & mask[i];
  auto memory = Zeroed<pyral_phy_uc_data_ports>();
  pyral_phy_uc_data_ports_unpack(memory.get(), pattern.data());
  EXPECT_EQ(Pack(pyral_phy_uc_data_ports_pack, *memory, 33376), pattern);
}

TEST(PyralPhyUcMemoryGoldens, A2dCoreAndListings) {
  pyral_a2d_core core{};
  core.power_up = 1;
  // power_up is bit 0 of the first word, which big-endian order puts in byte 3.
  EXPECT_EQ(NonZero(Pack(pyral_a2d_core_pack, core, 64)), (std::vector<size_t>{3}));
  EXPECT_EQ(Pack(pyral_a2d_core_pack, core, 64)[3], 0x01);
  const Bytes a2d = WrittenBits(pyral_a2d_core_pack, 64);
  // The last 24 bytes of the 64 belong to no field.
  EXPECT_TRUE(ZeroIn(a2d, 0x28, 0x40));
  EXPECT_TRUE(UnpackReadsOnly(pyral_a2d_core_unpack, a2d));

  pyral_lane_vars vars{};
  vars.var[51].data = 0x12345;
  const std::string text = Listing(pyral_lane_vars_print, vars);
  // One header per element: the 52 entries run from var_000 to var_051. The index in a label has
  // three digits, which keeps the labels the same width.
  EXPECT_EQ(Count(text, "======== pyral_data_line ========"), 52u);
  EXPECT_EQ(LabelsAt(text, 0).size(), 52u);
  EXPECT_EQ(LabelsAt(text, 0).front(), "var_000:");
  EXPECT_NE(text.find("var_051:\n\t======== pyral_data_line ========\n\tdata                 : 0x12345\n"),
            std::string::npos)
      << text.substr(text.size() - 200);
  EXPECT_EQ(text.find("var_052"), std::string::npos);

  auto opamp = Zeroed<pyral_opamp_calibration_results_ports>();
  const std::string results = Listing(pyral_opamp_calibration_results_ports_print, *opamp);
  EXPECT_EQ(LabelsAt(results, 0), (std::vector<std::string>{"port_000:", "port_001:"}));
  // Two ports with 302 entries each make 604 labels at the second level. The last index, 301,
  // restarts per port.
  EXPECT_EQ(LabelsAt(results, 1).size(), 604u);
  EXPECT_EQ(LabelsAt(results, 1).back(), "opamp_data_301:");

  // the port debug area prints its one word
  pyral_port_debug debug{};
  debug.PlaceHolder = 0xDEADBEEF;
  // The filler shows what the pack leaves alone: four bytes change, and the other 4796 stay 0x5A.
  Bytes expected(4800, 0x5A);
  expected[0] = 0xDE;
  expected[1] = 0xAD;
  expected[2] = 0xBE;
  expected[3] = 0xEF;
  EXPECT_EQ(Pack(pyral_port_debug_pack, debug, 4800, 0x5A), expected);
}

// ---- ICMD PHY microcontroller commands

TEST(PyralIcmdPhyUcGoldens, SixteenLinesWhateverTheLineCount) {
  ASSERT_EQ(pyral_icmd_phy_uc_set_get_data_size(), 196u);
  pyral_icmd_phy_uc_set_get_data data{};
  data.num_of_lines = 2;
  data.line[15].low = 0x01020304;
  data.line[15].mid = 0x05060708;
  data.line[15].hi = 0x090A;
  const Bytes image = Pack(pyral_icmd_phy_uc_set_get_data_pack, data, 196);
  // low and mid fill a word each, while hi is 16 bits in the lower half of the third word. That is
  // why two zero bytes stand before 9 and 10.
  EXPECT_EQ(Slice(image, 0xB8, 12), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 9, 10}));

  pyral_icmd_phy_uc_set_get_data back{};
  pyral_icmd_phy_uc_set_get_data_unpack(&back, image.data());
  EXPECT_EQ(back.line[15].hi, 0x090A);
  const std::string text = Listing(pyral_icmd_phy_uc_set_get_data_print, back);
  // The print ignores the count as well and lists all sixteen lines.
  EXPECT_EQ(Count(text, "======== pyral_phy_uc_array_line ========"), 16u);
  EXPECT_NE(text.find("line_015:"), std::string::npos);

  // bits 31:16 of each line's third word belong to no field
  const Bytes mask = WrittenBits(pyral_icmd_phy_uc_set_get_data_pack, 196);
  EXPECT_EQ(Slice(mask, 0xC0, 4), (Bytes{0x00, 0x00, 0xFF, 0xFF}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_icmd_phy_uc_set_get_data_unpack, mask));
}

// ---- ICMD PHY link commands

TEST(PyralIcmdPhyLinkGoldens, PortSelectorsAndCounterMask) {
  // Each image comes from a lambda called on the spot, so every case starts from a zeroed
  // structure with one field set. The field port_type is bit 16 in the halt command but bit 15 in
  // the other two, and bit 15 of the halt command is all_ports. ib_port occupies bits 7:1 above
  // the selector in bit 0, so 0x7F packs as 0xFE.
  const struct {
    const char *name;
    Bytes image;
    Bytes expected;
  } cases[] = {
      {"halt port_type",
       [] { pyral_icmd_phy_halt_fsm c{}; c.port_type = 1; return Pack(pyral_icmd_phy_halt_fsm_pack, c, 4); }(),
       {0x00, 0x01, 0x00, 0x00}},
      {"halt all_ports",
       [] { pyral_icmd_phy_halt_fsm c{}; c.all_ports = 1; return Pack(pyral_icmd_phy_halt_fsm_pack, c, 4); }(),
       {0x00, 0x00, 0x80, 0x00}},
      {"open/close port_type",
       [] {
         pyral_icmd_phy_open_close_port c{};
         c.port_type = 1;
         // The layout is larger than the word under test, so the buffer takes its full size and
         // the comparison just the first four bytes.
         return Slice(Pack(pyral_icmd_phy_open_close_port_pack, c, pyral_icmd_phy_open_close_port_size()), 0, 4);
       }(),
       {0x00, 0x00, 0x80, 0x00}},
      {"counters port_type",
       [] {
         pyral_icmd_phy_get_clear_counters c{};
         c.port_type = 1;
         return Slice(Pack(pyral_icmd_phy_get_clear_counters_pack, c, 248), 0, 4);
       }(),
       {0x00, 0x00, 0x80, 0x00}},
      {"ib_port_or_local_port",
       [] { pyral_icmd_phy_halt_fsm c{}; c.ib_port_or_local_port = 1; return Pack(pyral_icmd_phy_halt_fsm_pack, c, 4); }(),
       {0x00, 0x00, 0x00, 0x01}},
      {"ib_port 0x7F",
       [] { pyral_icmd_phy_halt_fsm c{}; c.ib_port = 0x7F; return Pack(pyral_icmd_phy_halt_fsm_pack, c, 4); }(),
       {0x00, 0x00, 0x00, 0xFE}},
  };
  for (const auto &c : cases) EXPECT_EQ(c.image, c.expected) << c.name;

  // the mask is 29 bits: bits 31:29 keep what the buffer held
  pyral_icmd_phy_get_clear_counters counters{};
  counters.valid_counters_mask = 0xFFFFFFFF;
  // The filler's top byte is 1010 0000. Its upper three bits, 101, survive and the five mask bits
  // below them are set, which gives 1011 1111 = 0xBF.
  EXPECT_EQ(Slice(Pack(pyral_icmd_phy_get_clear_counters_pack, counters, 248, 0xA0), 4, 4),
            (Bytes{0xBF, 0xFF, 0xFF, 0xFF}));
  const Bytes mask = WrittenBits(pyral_icmd_phy_get_clear_counters_pack, 248);
  // The final two words of the 248 bytes are covered by no field.
  EXPECT_TRUE(ZeroIn(mask, 0xF0, 0xF8));
  // These are bits 19:16 of the first word. Bit 16, the halt command's port_type, has no field
  // here.
  EXPECT_EQ(mask[1] & 0x0F, 0x00);
  EXPECT_TRUE(UnpackReadsOnly(pyral_icmd_phy_get_clear_counters_unpack, mask));
}

// ---- ICMD module initialisation command

TEST(PyralIcmdModuleInitGoldens, ComCodesPackAsOneWord) {
  ASSERT_EQ(pyral_icmd_mminit_size(), 64u);
  pyral_icmd_mminit command{};
  // The command packs its codes through the plain word view, so all 32 bits reach the image and
  // none are held back as reserved.
  command.com_codes.as_dw.val = 0xFFFFFFFF;
  EXPECT_EQ(Slice(Pack(pyral_icmd_mminit_pack, command, 64), 0x28, 4), Bytes(4, 0xFF));

  // the register twin keeps its reserved bits 9-11 and 17-19
  pyral_mminit twin;
  // With every bit of the structure set, a zero in the image can come only from a bit the pack
  // skips. In 0xF1 the three clear bits are 3:1 of the byte: bits 19:17 for the second byte and
  // 11:9 for the third.
  std::memset(&twin, 0xFF, sizeof twin);
  EXPECT_EQ(Slice(Pack(pyral_mminit_pack, twin, 64), 0x28, 4), (Bytes{0xFF, 0xF1, 0xF1, 0xFF}));

  pyral_general_st general{};
  // The field has nine bits, so the tenth bit of 0x3FF is dropped and 0x1FF is packed as 01 FF.
  // The bit does not spill into its neighbour.
  general.module_selected_page = 0x3FF;
  EXPECT_EQ(Pack(pyral_general_st_pack, general, 8), (Bytes{0, 0, 0, 0, 0x00, 0x00, 0x01, 0xFF}));
  const Bytes mask = WrittenBits(pyral_general_st_pack, 8);
  EXPECT_EQ(mask[0] & 0x78, 0x00);  // bits 30:27
  EXPECT_EQ(Slice(mask, 4, 3), (Bytes{0x00, 0x00, 0x01}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_general_st_unpack, mask));

  // unpack sets the word view only; the print shows it once under "as_dw:"
  Bytes image(64, 0x00);
  image[0x28] = 0x12, image[0x29] = 0x34, image[0x2A] = 0x56, image[0x2B] = 0x78;
  pyral_icmd_mminit back{};
  pyral_icmd_mminit_unpack(&back, image.data());
  EXPECT_EQ(back.com_codes.as_dw.val, 0x12345678u);
  const std::string text = Listing(pyral_icmd_mminit_print, back);
  // Labels come in member order, so this list also fixes the order of the command's sections in
  // the listing.
  EXPECT_EQ(LabelsAt(text, 0), (std::vector<std::string>{"misc:", "qsfp:", "sfp:", "com_codes:"}));
  EXPECT_NE(text.find("\t======== pyral_general_st ========\n"), std::string::npos);
  EXPECT_NE(text.find("as_dw:\n\t\t======== pyral_as_dw ========\n\t\tval                  : 0x12345678\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Count(text, "val                  :"), 1u);
}

// ---- ICMD device-management commands

TEST(PyralIcmdManagementGoldens, NamedValuesPrintNameAndValue) {
  // Builds a fresh zeroed structure per call, so no case can inherit a value from the one before.
  // The two lambdas after it work the same way.
  const auto mtmp = [](uint8_t write_query, uint8_t status) {
    pyral_icmd_mtmp m{};
    m.write_query_ = write_query;
    m.status = status;
    return Listing(pyral_icmd_mtmp_print, m);
  };
  const auto mvcr = [](uint8_t status) {
    pyral_icmd_mvcr m{};
    m.status = status;
    return Listing(pyral_icmd_mvcr_print, m);
  };
  const auto gpio = [](uint8_t name) {
    pyral_icmd_gpio_func g{};
    g.gpio_func_name = name;
    return Listing(pyral_icmd_gpio_func_print, g);
  };
  // Names belong to the field of one layout, not to the number: status 9 is unknown in the
  // temperature command's table but LONG_PROCESS in the other. Each named value is checked with
  // its number, and 0x2D shows what follows the named 0x2C.
  const struct {
    std::string text;
    const char *line;
  } cases[] = {
      {mtmp(1, 7), "write_query_         : write (0x1)\n"},
      {mtmp(0, 7), "write_query_         : query (0x0)\n"},
      {mtmp(0, 7), "status               : BAD_PARAM (0x7)\n"},
      {mtmp(0, 9), "status               : unknown (0x9)\n"},
      {mvcr(9), "status               : LONG_PROCESS (0x9)\n"},
      {gpio(0x2C), "gpio_func_name       : CPLD_VERIFIER (0x2c)\n"},
      {gpio(0x2D), "gpio_func_name       : unknown (0x2d)\n"},
  };
  for (const auto &c : cases) EXPECT_NE(c.text.find(c.line), std::string::npos) << c.line << "in\n"
                                                                                << c.text;

  // name_lo comes before name_hi
  pyral_icmd_mtmp names{};
  names.name_lo = 0x11111111;
  names.name_hi = 0x22222222;
  // Here the low half of the name comes first, the reverse of the transaction id in the operation
  // TLV, where hi precedes lo. Swapping the two members to match would change the image.
  EXPECT_EQ(Slice(Pack(pyral_icmd_mtmp_pack, names, 32), 0x18, 8),
            (Bytes{0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}));
}

TEST(PyralIcmdManagementGoldens, MappingArraysAndFirmwareVersion) {
  // Entry 0 takes the highest bits: 1, 2, 3 and 4 are 001 010 011 100, which reads as 0x29C across
  // bits 11:0.
  pyral_icmd_translate_table table{};
  table.tx_mapping[0] = 1;
  table.tx_mapping[1] = 2;
  table.tx_mapping[2] = 3;
  table.tx_mapping[3] = 4;
  const Bytes image = Pack(pyral_icmd_translate_table_pack, table, 32);
  EXPECT_EQ(NonZero(image), (std::vector<size_t>{0x12, 0x13}));
  EXPECT_EQ(Slice(image, 0x12, 2), (Bytes{0x02, 0x9C}));
  pyral_icmd_translate_table rx{};
  // The receive entries follow the same rule in the upper half of the word: entry 0 fills bits
  // 23:21, so 7 becomes 0xE0 in the second byte.
  rx.rx_mapping[0] = 7;
  EXPECT_EQ(Slice(Pack(pyral_icmd_translate_table_pack, rx, 32), 0x10, 4), (Bytes{0x00, 0xE0, 0x00, 0x00}));

  pyral_FW_VERSION version{};
  // Values are packed as they stand, with no conversion to decimal digits: 0x2020 gives 20 20,
  // while the decimal 17 of Day gives 0x11.
  version.Year = 0x2020;
  version.Month = 5;
  version.Day = 17;
  EXPECT_EQ(Pack(pyral_FW_VERSION_pack, version, 16), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0x20, 0x05, 0x11}));
  version.MAJOR = 1;
  version.SUBMINOR = 2;
  version.MINOR = 3;
  // MAJOR is the upper half of the first word. In the second word MINOR stands above SUBMINOR,
  // although the listing checked next shows SUBMINOR ahead of MINOR.
  EXPECT_EQ(Slice(Pack(pyral_FW_VERSION_pack, version, 16), 0, 8), (Bytes{0x00, 0x01, 0, 0, 0x00, 0x03, 0x00, 0x02}));
  const std::string text = Listing(pyral_FW_VERSION_print, version);
  EXPECT_LT(text.find("MAJOR"), text.find("SUBMINOR"));
  EXPECT_LT(text.find("SUBMINOR"), text.find("MINOR   "));
}

// ---- access-register frame

TEST(PyralAccessRegisterGoldens, DataTlvDumpAndImage) {
  pyral_EMAD_data_tlv data{};
  data.tlv.len = 4;
  data.tlv.type = 3;
  const std::string text = CapturePrint([&](FILE *f) { pyral_EMAD_data_tlv_dump(&data, f); });
  EXPECT_EQ(text,
            "======== pyral_EMAD_data_tlv ========\n"
            "tlv:\n"
            "\t======== pyral_EMAD_tlv ========\n"
            "\tlen                  : 0x4\n"
            "\ttype                 : 0x3\n");
  // bits 15:0 keep what the buffer held
  EXPECT_EQ(Pack(pyral_EMAD_data_tlv_pack, data, 4), (Bytes{0x18, 0x04, 0x00, 0x00}));
  // The same structure over a buffer of ones: the type and length half is replaced outright,
  // including its zero bits, and the lower half stays.
  EXPECT_EQ(Pack(pyral_EMAD_data_tlv_pack, data, 4, 0xFF), (Bytes{0x18, 0x04, 0xFF, 0xFF}));
}

TEST(PyralAccessRegisterGoldens, OperationTlvImageAndRegisterNames) {
  pyral_EMAD_oper_tlv tlv{};
  tlv.type = 1;
  tlv.len = 4;
  tlv.class_ = 1;
  tlv.Method = 1;
  tlv.register_id = 0x8002;
  Bytes expected{0x08, 0x04, 0x00, 0x00, 0x80, 0x02, 0x01, 0x01};
  // The transaction id is still zero here, so the last eight bytes are zero. The first byte is
  // type 1 shifted up by three, 0x08.
  expected.resize(16, 0x00);
  EXPECT_EQ(Pack(pyral_EMAD_oper_tlv_pack, tlv, 16), expected);

  // the transaction id is two big-endian words, hi first
  tlv.transaction_id.hi = 0x01020304;
  tlv.transaction_id.lo = 0x05060708;
  EXPECT_EQ(Slice(Pack(pyral_EMAD_oper_tlv_pack, tlv, 16), 8, 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));

  // bits 7:0 of the first word: neither written, read nor printed
  const Bytes mask = WrittenBits(pyral_EMAD_oper_tlv_pack, 16);
  EXPECT_EQ(Slice(mask, 0, 4), (Bytes{0xFF, 0xFF, 0xFF, 0x00}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_EMAD_oper_tlv_unpack, mask));

  const struct {
    uint16_t id;
    const char *line;
  } names[] = {
      {0x8002, "register_id          : ritr (0x8002)\n"},
      {0, "register_id          : none (0x0)\n"},
      {0x2003, "register_id          : unknown (0x2003)\n"},
      {0xFFFF, "register_id          : unknown (0xffff)\n"},
  };
  // Only the register id changes in this loop. The transaction id set above stays in place, and
  // its halves print with all eight digits, leading zero included.
  for (const auto &n : names) {
    tlv.register_id = n.id;
    const std::string text = Listing(pyral_EMAD_oper_tlv_print, tlv);
    EXPECT_NE(text.find(n.line), std::string::npos) << text;
    EXPECT_NE(text.find("transaction_id:\n\t======== pyral_hi_lo ========\n\thi                   : 0x01020304\n"
                        "\tlo                   : 0x05060708\n"),
              std::string::npos)
        << text;
  }
}

// The frame is 16 bytes of operation TLV, 4 of data TLV and 516 of payload, 536 in all, so the
// payload starts at 0x14. The payload union packs just its SBMM member, 40 bytes, and the rest of
// the frame keeps the caller's bytes.
TEST(PyralAccessRegisterGoldens, FramePacksTlvsAndSbmmOnly) {
  ASSERT_EQ(pyral_access_register_size(), 536u);
  ASSERT_EQ(pyral_emad_data_for_icmd_size(), 516u);
  const Bytes frame = WrittenBits(pyral_access_register_pack, 536);
  EXPECT_EQ(Slice(frame, 0, 16), WrittenBits(pyral_EMAD_oper_tlv_pack, 16));
  EXPECT_EQ(Slice(frame, 0x10, 4), (Bytes{0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(Slice(frame, 0x14, 40), WrittenBits(pyral_sbmm_pack, 40));
  EXPECT_TRUE(ZeroIn(frame, 0x14 + 40, 536));
  EXPECT_TRUE(UnpackReadsOnly(pyral_access_register_unpack, frame));

  // a router register in the payload: only SBMM's view of its storage is written
  auto access = Zeroed<pyral_access_register>();
  std::memset(&access->data.ip_router, 0xA5, sizeof access->data.ip_router);
  const Bytes image = Pack(pyral_access_register_pack, *access, 536);
  // The expected bytes are read through the SBMM member on purpose: it shares storage with the
  // router register filled above, so the pack sees those 0xA5 bytes as SBMM fields.
  EXPECT_EQ(Slice(image, 0x14, 40), Pack(pyral_sbmm_pack, access->data.buffers.sbmm, 40));
  EXPECT_TRUE(ZeroIn(image, 0x14 + 40, 536));

  // unpack leaves the other payload members alone beyond SBMM's storage
  auto back = Zeroed<pyral_access_register>();
  std::memset(&back->data, 0x5A, sizeof back->data);
  Bytes filled(536, 0xFF);
  pyral_access_register_unpack(back.get(), filled.data());
  // pool is a four-bit field, so an image of ones reads back as 0x0F and not 0xFF.
  EXPECT_EQ(back->data.buffers.sbmm.pool, 0x0F);
  const auto *raw = reinterpret_cast<const uint8_t *>(&back->data);
  // Both union members start at the same address, so everything past sizeof(pyral_sbmm) is storage
  // that the unpack must not touch. The filler proves that it was not.
  EXPECT_TRUE(std::all_of(raw + sizeof(pyral_sbmm), raw + sizeof back->data, [](uint8_t b) { return b == 0x5A; }));

  const std::string text = Listing(pyral_emad_data_for_icmd_print, back->data);
  // The print shows every member of the union, unlike the pack. The buffers member, which holds
  // SBMM, comes last, and that place is what makes it the packed one.
  EXPECT_EQ(LabelsAt(text, 0),
            (std::vector<std::string>{"policy_engine:", "qos:", "ib_switch:", "ports:", "ip_router:", "fcf:",
                                      "management_interface:", "misc:", "congestion_notification:", "buffers:"}));
}

// ---- mailbox and root

TEST(PyralMailboxGoldens, ControlWordAndOpcodeNames) {
  const Bytes ctrl_mask = WrittenBits(pyral_icmd_ctrl_pack, 4);
  EXPECT_EQ(ctrl_mask, (Bytes{0xFF, 0xFF, 0xFF, 0x01}));  // bits 7:1 kept

  Bytes mailbox(1024, 0x00);
  // The control word is the last word of the 1024-byte mailbox. The opcode is its upper half and
  // busy its lowest bit.
  mailbox[0x3FC] = 0x90, mailbox[0x3FD] = 0x01, mailbox[0x3FE] = 0x00, mailbox[0x3FF] = 0x01;
  auto icmd = Zeroed<pyral_icmd>();
  pyral_icmd_unpack(icmd.get(), mailbox.data());
  EXPECT_EQ(icmd->ctrl.opcode, 0x9001);
  EXPECT_EQ(icmd->ctrl.status, 0);
  EXPECT_EQ(icmd->ctrl.busy, 1);

  const struct {
    uint16_t opcode;
    const char *line;
  } names[] = {
      {0x9001, "opcode               : ICMD_OPCODE_REG_ACCESS (0x9001)\n"},
      {0, "opcode               : NONE (0x0)\n"},
      {0x600A, "opcode               : unknown (0x600a)\n"},
      {0x8000, "opcode               : unknown (0x8000)\n"},
      {0xFFFF, "opcode               : unknown (0xffff)\n"},
      {0x1003, "opcode               : unknown (0x1003)\n"},
  };
  for (const auto &n : names) {
    pyral_icmd_ctrl ctrl{};
    ctrl.opcode = n.opcode;
    EXPECT_NE(Listing(pyral_icmd_ctrl_print, ctrl).find(n.line), std::string::npos) << n.line;
  }

  pyral_icmd_cmd_as_dwords words{};
  words.dword[253] = 0xCAFEF00D;
  const std::string text = CapturePrint([&](FILE *f) { pyral_icmd_cmd_as_dwords_dump(&words, f); });
  // One header line and 254 word lines. The header contains "dwords" but not "dword_", so the next
  // count covers the word lines alone.
  EXPECT_EQ(Count(text, "\n"), 255u);
  EXPECT_EQ(Count(text, "dword_"), 254u);
  EXPECT_NE(text.find("dword_253           : 0xcafef00d\n"), std::string::npos);
  EXPECT_EQ(text.find("dword_254"), std::string::npos);
}

TEST(PyralMailboxGoldens, MailboxPacksTempHookAndControlWordOnly) {
  ASSERT_EQ(pyral_icmd_size(), 1024u);
  ASSERT_EQ(pyral_icmd_cmd_size(), 1016u);
  const Bytes mask = WrittenBits(pyral_icmd_pack, 1024);
  // Built from the two parts that are packed, the temp hook at 0 and the control word at 0x3FC.
  // Equality then proves that the 1004 bytes between them are never written.
  Bytes expected(1024, 0x00);
  const Bytes hook = WrittenBits(pyral_icmd_temp_hook_pack, 16);
  std::copy(hook.begin(), hook.end(), expected.begin());
  expected[0x3FC] = 0xFF, expected[0x3FD] = 0xFF, expected[0x3FE] = 0xFF, expected[0x3FF] = 0x01;
  EXPECT_EQ(mask, expected);
  // The hook itself is sparse: four of its sixteen bytes hold fields.
  EXPECT_EQ(NonZero(hook), (std::vector<size_t>{3, 7, 10, 11}));
  EXPECT_TRUE(UnpackReadsOnly(pyral_icmd_unpack, mask));

  // an access-register command in the area: none of its fields reach the image
  auto icmd = Zeroed<pyral_icmd>();
  icmd->cmd.access_register.oper_tlv.register_id = 0x8002;
  icmd->cmd.access_register.oper_tlv.type = 1;
  icmd->ctrl.opcode = 0x9001;
  icmd->ctrl.busy = 1;
  const Bytes image = Pack(pyral_icmd_pack, *icmd, 1024, 0x00);
  EXPECT_EQ(Slice(image, 0x3FC, 4), (Bytes{0x90, 0x01, 0x00, 0x01}));
  // The command set above shares its storage with temp_hook, so the expected offsets are taken by
  // packing that view of the same bytes.
  EXPECT_EQ(NonZero(Slice(image, 0, 16)), NonZero(Pack(pyral_icmd_temp_hook_pack, icmd->cmd.temp_hook, 16)));
  EXPECT_TRUE(ZeroIn(image, 16, 0x3FC));

  // unpack leaves the command storage beyond temp_hook alone
  auto back = Zeroed<pyral_icmd>();
  std::memset(&back->cmd, 0x5A, sizeof back->cmd);
  Bytes ones(1024, 0xFF);
  pyral_icmd_unpack(back.get(), ones.data());
  // The hook value is 16 bits wide, so an image of ones fills it completely.
  EXPECT_EQ(back->cmd.temp_hook.hook_temp_value, 0xFFFF);
  const auto *raw = reinterpret_cast<const uint8_t *>(&back->cmd);
  EXPECT_TRUE(std::all_of(raw + sizeof(pyral_icmd_temp_hook), raw + sizeof back->cmd,
                          [](uint8_t b) { return b == 0x5A; }));
}

TEST(PyralMailboxGoldens, RootPacksTheMailboxAndPrintsTheTree) {
  ASSERT_EQ(pyral_pyral_Nodes_size(), 33376u);
  const Bytes root = WrittenBits(pyral_pyral_Nodes_pack, 33376);
  // The root has the size of its largest member, the PHY data memory, but packs its last one, the
  // mailbox. The remaining 32352 bytes of the image stay as they were.
  EXPECT_EQ(Slice(root, 0, 1024), WrittenBits(pyral_icmd_pack, 1024));
  EXPECT_TRUE(ZeroIn(root, 1024, 33376));
  EXPECT_TRUE(UnpackReadsOnly(pyral_pyral_Nodes_unpack, root));

  auto nodes = Zeroed<pyral_pyral_Nodes>();
  const std::string text = Listing(pyral_pyral_Nodes_print, *nodes);
  EXPECT_EQ(LabelsAt(text, 0), (std::vector<std::string>{"phy_uc_data_ports:", "a2d_core:", "icmd:"}));
  // Cutting the text here drops the earlier second-level labels of the PHY memory and the core.
  // The labels counted below are then the members of the command union, from as_dwords to
  // temp_hook.
  const size_t cmd = text.find("\tcmd:\n");
  ASSERT_NE(cmd, std::string::npos);
  const std::string mailbox = text.substr(cmd);
  EXPECT_EQ(LabelsAt(mailbox, 2).size(), 60u);
  EXPECT_EQ(LabelsAt(mailbox, 2).front(), "as_dwords:");
  EXPECT_EQ(LabelsAt(mailbox, 2).back(), "temp_hook:");
  EXPECT_EQ(Count(mailbox, "\t\t\t======== pyral_emad_data_for_icmd ========\n"), 1u);
  // A zeroed control word shows the name NONE, so the mailbox listing reaches past the long
  // command area to its end.
  EXPECT_NE(text.find("opcode               : NONE (0x0)\n"), std::string::npos);
}

// The dump of the whole tree walks every layout of the family; under the sanitizers this
// shows every print stays inside its structure.
TEST(PyralMailboxGoldens, WholeRootDumpWalksTheTree) {
  auto nodes = Zeroed<pyral_pyral_Nodes>();
  // Setting every bit gives each field its largest value and each named field a number at the top
  // of its range, so the print has to cope with values that have no name.
  std::memset(nodes.get(), 0xFF, sizeof(pyral_pyral_Nodes));
  const std::string text = CapturePrint([&](FILE *f) { pyral_pyral_Nodes_dump(nodes.get(), f); });
  // rfind with position 0 can match only at the start, so this tests the beginning of the text
  // without searching the rest of a long dump.
  EXPECT_EQ(text.rfind("======== pyral_pyral_Nodes ========\n", 0), 0u);
  // One header per lane: the data memory holds eight of them.
  EXPECT_EQ(Count(text, "======== pyral_lane_data ========"), 8u);
  EXPECT_EQ(Count(text, "opcode               : unknown (0xffff)\n"), 1u);
}

}  // namespace pyral_mailbox_goldens_test
