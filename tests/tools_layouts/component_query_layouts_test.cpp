// The component query register MCQI: the information block its info_type selects, golden
// images and exact listings of every block, and the union that gathers the blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tools_layouts/reg_access_hca_layouts.h"

namespace component_query_layouts_test {

using golden::Bytes;
using golden::Fill;
using golden::Golden;
using golden::Indent;
using golden::Lines;
using golden::Text;
using golden::Unchanged;
using golden::Words;

using Mcqi = reg_access_hca_mcqi_reg_ext;
using McqiData = reg_access_hca_mcqi_reg_data_auto_ext;

// Member order and types are shared with the register wrapper and the GPU switch driver.
static_assert(std::is_same_v<decltype(Mcqi::info_type), uint8_t>);
// The asserted member types and order fail the build rather than a test run when a declaration
// drifts. data must come after data_size, because code sharing this structure depends on where its
// members sit.
static_assert(std::is_same_v<decltype(Mcqi::data_size), uint16_t>);
static_assert(std::is_same_v<decltype(Mcqi::data), McqiData>);
static_assert(offsetof(Mcqi, data) > offsetof(Mcqi, data_size));
// The information union takes its 8-byte alignment from 64-bit members such as build_time, so data
// has to start on a multiple of 8 in memory. This concerns the C structure only; in the packed
// image the block starts at 0x18.
static_assert(alignof(McqiData) == 8 && offsetof(Mcqi, data) % 8 == 0);
static_assert(std::is_same_v<decltype(reg_access_hca_mcqi_version_ext::build_time), uint64_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcqi_version_ext::version_string), uint8_t[92]>);
static_assert(std::is_same_v<decltype(reg_access_hca_mcqi_strand_properties_ext::vendor_sn), uint16_t>);

// The header: component 0x102 of device 0x345, a pending read, 0x7C bytes at 0x20 of 0x100.
void FillHeader(Mcqi &m, uint8_t info_type) {
  // These values give neighbouring fields different digits, so a swapped or shifted field changes
  // the image. HeaderImage and HeaderListing hard-code the same numbers, and the three must be
  // changed together.
  m.component_index = 0x0102;
  m.device_index = 0x345;
  m.read_pending_component = 1;
  m.device_type = 0x0A;
  // The member holds a whole byte while the image has only five bits for it, so a value above 31
  // does not survive packing; the case for 33 relies on this.
  m.info_type = info_type;
  m.info_size = 0x100;
  m.offset = 0x20;
  // 0x7C is 124, the size of the whole information union. It stays the same even for shorter
  // blocks, so the expected images show that the block choice follows info_type and not data_size.
  m.data_size = 0x7C;
}

// Builds the expected header bytes for an image that held fill everywhere before packing. Reserved
// bits must keep fill, which is why the masks appear below. info_type_bits is the packed five-bit
// value, which can differ from the member's value.
golden::Edits HeaderImage(uint8_t fill, uint8_t info_type_bits, golden::Edits block = {}) {
  // The first byte carries read_pending_component in bit 7 and the top four bits of the 12-bit
  // device_index in its low nibble: 0x80 | 0x3 = 0x83, and 0x45 follows in the next byte. Bits 4
  // to 6 are reserved, so a 0xFF fill gives 0xF3.
  golden::Edits edits = {{0x00, {static_cast<uint8_t>(0x83 | (fill & 0x70)), 0x45, 0x01, 0x02}},
                         {0x04, {fill, fill, fill, 0x0A}},
                         {0x08, {fill, fill, fill, static_cast<uint8_t>((fill & 0xE0) | info_type_bits)}},
                         Words(0x0C, {0x100, 0x20}),
                         {0x14, {fill, fill, 0x00, 0x7C}}};
  // The block's edits go after the header's; they start at 0x18, just past the last header byte at
  // 0x17.
  edits.insert(edits.end(), block.begin(), block.end());
  return edits;
}

// The ones image of a block: its 124 bytes cleared, then the given bytes.
golden::Edits OnesBlock(golden::Edits block) {
  // The clearing edit has to come first, since later edits overwrite earlier ones; appended at the
  // end it would wipe out the bytes given. It covers 0x18 to 0x93, the whole block area.
  block.insert(block.begin(), Fill(0x18, 124, 0x00));
  return block;
}

// Takes the info_type text as a parameter because the printed name depends on the value, with
// "unknown" for values that select no block. The other lines match what FillHeader stores.
std::string HeaderListing(const std::string &info_type) {
  return golden::Header("reg_access_hca_mcqi_reg_ext") +
         "component_index      : 0x102\n"
         "device_index         : 0x345\n"
         "read_pending_component : 0x1\n"
         "device_type          : 0xa\n"
         "info_type            : " +
         info_type + "\n"
                     "info_size            : 0x00000100\n"
                     "offset               : 0x00000020\n"
                     "data_size            : 0x7c\n";
}

// The size 148 passed with each case is the 24-byte header plus the 124-byte block area, whichever
// block is selected. Each case gives one expected image over a 0x00 fill and one over a 0xFF fill,
// so that untouched bits can be told from bits written as zero.
std::vector<golden::Case> Cases() {
  const auto ops = GOLDEN_OPS(reg_access_hca_mcqi_reg_ext);
  std::vector<golden::Case> cases;

  // In the byte at 0x24 the high nibble is log_mcda_word_size, 2, and 0x0200 in the last two bytes
  // of that word is mcda_max_write_size. The four flags set below make 0xD4 at 0x28; the two left
  // clear are the 0x20 and 0x08 bits. The low two bits are reserved, hence 0xD7 over a 0xFF fill.
  const golden::Edits cap = {Words(0x18, {0x13, 0x00200000, 0x01000000}), {0x24, {0x20, 0x00, 0x02, 0x00}}, {0x28, {0xD4}}};
  cases.push_back(Golden<Mcqi>(
      "info_type 0", ops, 148,
      [](Mcqi &m) {
        FillHeader(m, 0);
        auto &c = m.data.mcqi_cap_ext;
        c.supported_info_bitmask = 0x13;
        c.component_size = 0x00200000;
        c.max_component_size = 0x01000000;
        c.mcda_max_write_size = 0x200;
        c.log_mcda_word_size = 2;
        c.match_base_guid_mac = 1;
        c.match_psid = 1;
        c.signed_updates_only = 1;
        c.rd_en = 1;
      },
      HeaderImage(0x00, 0, cap),
      HeaderImage(0xFF, 0, {Words(0x18, {0x13, 0x00200000, 0x01000000}), {0x24, {0x2F, 0xFF, 0x02, 0x00}}, {0x28, {0xD7}}}),
      Unchanged<Mcqi>,
      HeaderListing("CAPABILITIES (0x0)") + "mcqi_cap_ext:\n" +
          Indent(golden::Header("reg_access_hca_mcqi_cap_ext") +
                 "supported_info_bitmask : 0x00000013\n"
                 "component_size       : 0x00200000\n"
                 "max_component_size   : 0x01000000\n"
                 "mcda_max_write_size  : 0x200\n"
                 "log_mcda_word_size   : 0x2\n"
                 "match_base_guid_mac  : 0x1\n"
                 "check_user_timestamp : 0x0\n"
                 "match_psid           : 0x1\n"
                 "match_chip_id        : 0x0\n"
                 "signed_updates_only  : 0x1\n"
                 "rd_en                : 0x1\n")));

  // the version string: all 92 elements whatever version_string_length says
  std::vector<uint64_t> version_string = golden::Chars("1.2.3", 92);
  // The last element lands at 0x38 + 91 = 0x93, the final byte of the image. A loop that stopped
  // at the string length or one element early would miss it.
  version_string[91] = 0x7A;
  // Holds only the bytes that are the same for both fills. The words at 0x18 and 0x34 contain
  // reserved bits, so they are added separately for each image. The two 64-bit times are stored
  // most significant byte first.
  const golden::Edits version = {
      Words(0x1C, {0x00010203}),
      {0x20, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}},
      Words(0x30, {7}),
      Text(0x38, "1.2.3"),
      {0x93, {0x7A}}};
  // The zero elements of the version string are really written, so over a 0xFF fill they must show
  // as zeros, which OnesBlock supplies. The edits pushed next put the reserved bits back to ones
  // and must follow the clearing.
  golden::Edits version_ones = OnesBlock(version);
  // Bit 0x10 is user_defined_time_valid, set, and bit 0x20 is build_time_valid, clear. With the
  // other upper bits reserved, this gives 0xDF here and 0x10 in the zeros image.
  version_ones.push_back({0x18, {0xDF, 0xFF, 0xFF, 0x05}});
  version_ones.push_back(Fill(0x34, 4, 0xFF));
  golden::Edits version_zeros = version;
  version_zeros.push_back({0x18, {0x10, 0x00, 0x00, 0x05}});
  cases.push_back(Golden<Mcqi>(
      "info_type 1", ops, 148,
      [](Mcqi &m) {
        FillHeader(m, 1);
        auto &v = m.data.mcqi_version_ext;
        v.version_string_length = 5;
        v.user_defined_time_valid = 1;
        // The flag is clear while build_time is not zero, and the expected image and listing still
        // contain the time: the flag does not suppress the value.
        v.build_time_valid = 0;
        v.version = 0x00010203;
        v.build_time = 0x0011223344556677ull;
        v.user_defined_time = 0x8899AABBCCDDEEFFull;
        v.build_tool_version = 7;
        std::memcpy(v.version_string, "1.2.3", 5);
        v.version_string[91] = 0x7A;
      },
      HeaderImage(0x00, 1, version_zeros), HeaderImage(0xFF, 1, version_ones), Unchanged<Mcqi>,
      HeaderListing("VERSION (0x1)") + "mcqi_version_ext:\n" +
          Indent(golden::Header("reg_access_hca_mcqi_version_ext") +
                 "version_string_length : 0x5\n"
                 "user_defined_time_valid : 0x1\n"
                 "build_time_valid     : 0x0\n"
                 "version              : 0x00010203\n"
                 "build_time           : 0x0011223344556677\n"
                 "user_defined_time    : 0x8899aabbccddeeff\n"
                 "build_tool_version   : 0x00000007\n" +
                 Lines("version_string_%03d  : 0x%x\n", version_string))));

  // Alternate flags are set, so an exchange of two neighbours shows up. They sum to 0x01 + 0x04 +
  // 0x10 + 0x40 = 0x55 in the byte at 0x1B, and its reserved top bit makes that 0xD5 over a 0xFF
  // fill.
  cases.push_back(Golden<Mcqi>(
      "info_type 5", ops, 148,
      [](Mcqi &m) {
        FillHeader(m, 5);
        auto &a = m.data.mcqi_activation_method_ext;
        a.all_hosts_sync = 1;
        a.pending_fw_reset = 1;
        a.pending_server_dc_power_cycle = 1;
        a.self_activation = 1;
      },
      HeaderImage(0x00, 5, {{0x1B, {0x55}}}), HeaderImage(0xFF, 5, {{0x1B, {0xD5}}}), Unchanged<Mcqi>,
      HeaderListing("ACTIVATION_METHOD (0x5)") + "mcqi_activation_method_ext:\n" +
          Indent(golden::Header("reg_access_hca_mcqi_activation_method_ext") +
                 "all_hosts_sync       : 0x1\n"
                 "auto_activate        : 0x0\n"
                 "pending_fw_reset     : 0x1\n"
                 "pending_server_reboot : 0x0\n"
                 "pending_server_dc_power_cycle : 0x1\n"
                 "pending_server_ac_power_cycle : 0x0\n"
                 "self_activation      : 0x1\n")));

  // The block is nine 32-bit words. Each of the three images uses two of them: major and minor
  // share the low half of the first, as in 0x0201 for major 2 and minor 1, and subminor fills the
  // low half of the second.
  cases.push_back(Golden<Mcqi>(
      "info_type 6", ops, 148,
      [](Mcqi &m) {
        FillHeader(m, 6);
        auto &s = m.data.mcqi_strand_properties_ext;
        s.fw_image_status_bitmap = 3;
        s.fw_image_info_bitmap = 0xC;
        s.image_a_minor = 1;
        s.image_a_major = 2;
        s.image_a_subminor = 0x300;
        s.image_b_minor = 4;
        s.image_b_major = 5;
        s.image_b_subminor = 0x600;
        s.factory_image_minor = 7;
        s.factory_image_major = 8;
        s.factory_image_subminor = 0x900;
        s.management_interface_protocol = 0x2A;
        // activation_type occupies bits 10 to 13, so 0xB becomes 0x2C00 and joins the six-bit
        // protocol value 0x2A as 0x2C2A. The reserved bits 6 to 9 and 14 to 15 turn the low half
        // into 0xEFEA over a 0xFF fill.
        s.activation_type = 0xB;
        s.vendor_sn = 0xBEEF;
      },
      HeaderImage(0x00, 6, {Words(0x18, {0x000C0003, 0x0201, 0x0300, 0x0504, 0x0600, 0x0807, 0x0900, 0x2C2A, 0xBEEF})}),
      HeaderImage(0xFF, 6, {Words(0x18, {0xFF0CFF03, 0xFFFF0201, 0xFFFF0300, 0xFFFF0504, 0xFFFF0600, 0xFFFF0807, 0xFFFF0900, 0xFFFFEFEA, 0xFFFFBEEF})}),
      Unchanged<Mcqi>,
      HeaderListing("STRAND_PROPERTIES (0x6)") + "mcqi_strand_properties_ext:\n" +
          Indent(golden::Header("reg_access_hca_mcqi_strand_properties_ext") +
                 "fw_image_status_bitmap : 0x3\n"
                 "fw_image_info_bitmap : 0xc\n"
                 "image_a_minor        : 0x1\n"
                 "image_a_major        : 0x2\n"
                 "image_a_subminor     : 0x300\n"
                 "image_b_minor        : 0x4\n"
                 "image_b_major        : 0x5\n"
                 "image_b_subminor     : 0x600\n"
                 "factory_image_minor  : 0x7\n"
                 "factory_image_major  : 0x8\n"
                 "factory_image_subminor : 0x900\n"
                 "management_interface_protocol : 0x2a\n"
                 "activation_type      : 0xb\n"
                 "vendor_sn            : 0xbeef\n")));

  // the clock-source block is 4 bytes: 0x1C onward is neither written nor read, and the
  // rest of the data member keeps what it held
  cases.push_back(Golden<Mcqi>(
      "info_type 7", ops, 148,
      [](Mcqi &m) {
        FillHeader(m, 7);
        // A marker placed through another view of the union, far beyond the clock-source fields.
        // Unchanged then requires it to survive the round trip, while the expected images show no
        // 0x42.
        m.data.mcqi_version_ext.version_string[50] = 0x42;
        auto &c = m.data.mcqi_clock_source_properties_ext;
        // Major and minor share one byte as nibbles, 4 and 3 giving 0x43 at 0x1B. vendor_id is the
        // byte at 0x19, and the bytes on either side of it are reserved.
        c.image_version_minor = 3;
        c.image_version_major = 4;
        c.vendor_id = 0x5A;
      },
      HeaderImage(0x00, 7, {{0x18, {0x00, 0x5A, 0x00, 0x43}}}),
      HeaderImage(0xFF, 7, {{0x18, {0xFF, 0x5A, 0xFF, 0x43}}}), Unchanged<Mcqi>,
      HeaderListing("CLOCK_SOURCE_PROPERTIES (0x7)") + "mcqi_clock_source_properties_ext:\n" +
          Indent(golden::Header("reg_access_hca_mcqi_clock_source_properties_ext") +
                 "image_version_minor  : 0x3\n"
                 "image_version_major  : 0x4\n"
                 "vendor_id            : 0x5a\n")));

  // 2 to 4 select no block: header only, data kept, listing ends at data_size
  for (uint8_t info_type : {2, 3, 4}) {
    // The marker in component_size must come back unchanged, and the images have no edits from
    // 0x18 on, so the block area keeps its fill. Printing the number in decimal matches the
    // hexadecimal listing only because these values have one digit.
    cases.push_back(Golden<Mcqi>(
        "info_type " + std::to_string(info_type), ops, 148,
        [info_type](Mcqi &m) {
          FillHeader(m, info_type);
          m.data.mcqi_cap_ext.component_size = 0x12345678;
        },
        HeaderImage(0x00, info_type), HeaderImage(0xFF, info_type), Unchanged<Mcqi>,
        HeaderListing("unknown (0x" + std::to_string(info_type) + ")")));
  }

  // 33 packs its low five bits, 1, but selects no block; the image unpacks as VERSION and
  // reads the version block from the block's bytes
  cases.push_back(Golden<Mcqi>(
      "info_type 33", ops, 148,
      [](Mcqi &m) {
        // 33 is 0x21, and 0x21 & 0x1F = 1. Packing chooses the block from the full member value,
        // so it writes none, whereas unpacking sees only the stored 1.
        FillHeader(m, 33);
        m.data.mcqi_cap_ext.component_size = 0x12345678;
      },
      HeaderImage(0x00, 1), HeaderImage(0xFF, 1),
      [](Mcqi &m) {
        // Adjusts the expected structure after unpacking. Since no block was packed, the version
        // fields are read from bytes still holding the 0xFF fill: one-bit flags become 1 and
        // full-width fields become all ones.
        m.info_type = 1;
        auto &v = m.data.mcqi_version_ext;
        v.version_string_length = 0xFF;
        v.user_defined_time_valid = 1;
        v.build_time_valid = 1;
        v.version = 0xFFFFFFFF;
        v.build_time = ~0ull;
        v.user_defined_time = ~0ull;
        v.build_tool_version = 0xFFFFFFFF;
        std::memset(v.version_string, 0xFF, sizeof v.version_string);
      },
      HeaderListing("unknown (0x21)")));
  return cases;
}

TEST(ComponentQueryLayouts, BlockSelectedByInfoType) { golden::Run(Cases()); }

TEST(ComponentQueryLayouts, InfoUnionMovesTheCapabilityView) {
  // The union carries no selector of its own, so its operations cannot know which view is valid.
  // Its pack and unpack are expected to behave as those of the capability view alone, unlike the
  // register's, which choose by info_type.
  EXPECT_EQ(reg_access_hca_mcqi_reg_data_auto_ext_size(), 124u);
  golden::ExpectMovesMember(GOLDEN_OPS(reg_access_hca_mcqi_reg_data_auto_ext),
                            GOLDEN_OPS(reg_access_hca_mcqi_cap_ext), &McqiData::mcqi_cap_ext);
  // whatever view the caller filled: the version string is not written
  auto data = Zeroed<McqiData>();
  // version and component_size both sit at bytes 4 to 7 of the packed block, and the same memory
  // is read through the capability view. The value therefore appears there as 01 02 03 04 although
  // it was stored through the version view.
  data->mcqi_version_ext.version = 0x01020304;
  data->mcqi_version_ext.version_string[0] = 'v';
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes image(124, fill);
    reg_access_hca_mcqi_reg_data_auto_ext_pack(data.get(), image.data());
    // 0x20 is where the version string starts within the block, 0x38 - 0x18 in the register.
    // Checking with both fills shows that the byte is left alone, neither cleared nor set to 'v'.
    EXPECT_EQ(image[0x20], fill);
    EXPECT_EQ((Bytes{image.begin() + 4, image.begin() + 8}), (Bytes{0x01, 0x02, 0x03, 0x04}));
  }

  // print lists all five views of the same memory, in order, each at level 1
  using golden::Block;
  // The expected text is assembled from each view's own print function, so this checks which views
  // appear, their order and their nesting level. The exact field lines are covered by the register
  // cases above.
  const McqiData *d = data.get();
  EXPECT_EQ(
      CapturePrint([&](FILE *f) { reg_access_hca_mcqi_reg_data_auto_ext_dump(d, f); }),
      golden::Header("reg_access_hca_mcqi_reg_data_auto_ext") +
          Block("mcqi_cap_ext", [&](FILE *f) { reg_access_hca_mcqi_cap_ext_print(&d->mcqi_cap_ext, f, 1); }) +
          Block("mcqi_version_ext",
                [&](FILE *f) { reg_access_hca_mcqi_version_ext_print(&d->mcqi_version_ext, f, 1); }) +
          Block("mcqi_activation_method_ext",
                [&](FILE *f) {
                  reg_access_hca_mcqi_activation_method_ext_print(&d->mcqi_activation_method_ext, f, 1);
                }) +
          Block("mcqi_strand_properties_ext",
                [&](FILE *f) {
                  reg_access_hca_mcqi_strand_properties_ext_print(&d->mcqi_strand_properties_ext, f, 1);
                }) +
          Block("mcqi_clock_source_properties_ext", [&](FILE *f) {
            reg_access_hca_mcqi_clock_source_properties_ext_print(&d->mcqi_clock_source_properties_ext, f, 1);
          }));
}

}  // namespace component_query_layouts_test
