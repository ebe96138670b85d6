// The adapter's flash, device-information, NV-control, tracer and port register layouts
// and the database root: golden images packed into zero- and one-filled buffers, the
// members unpacked from both, and the listings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/golden_case.h"
#include "tests/tools_layouts/print_capture.h"
#include "tests/tools_layouts/zeroed_layout.h"
#include "tools_layouts/reg_access_hca_layouts.h"
#include "tools_layouts/reg_access_switch_layouts.h"

namespace adapter_register_layouts_test {

// The GPU switch-driver device object reads MCIA's host structure member by member.
static_assert(sizeof(reg_access_hca_mcia_ext) == 148);
// These offsets belong to the host structure that code built elsewhere reads directly, so moving a
// member breaks the build here before it can break that reader.
static_assert(offsetof(reg_access_hca_mcia_ext, device_address) == 4);
static_assert(offsetof(reg_access_hca_mcia_ext, size) == 8);
// Two bytes after size at 8, which leaves size no more than 16 bits.
static_assert(offsetof(reg_access_hca_mcia_ext, bank_number) == 10);
// The 32 words run from 16 to 144, and the asserted total of 148 leaves 4 bytes behind them.
static_assert(offsetof(reg_access_hca_mcia_ext, dword) == 16);
// The offset alone would not notice another element type or count; a reader that indexes the words
// depends on both.
static_assert(std::is_same_v<decltype(reg_access_hca_mcia_ext::dword), uint32_t[32]>);
// The register-access plug-in fills MGIR's host structure for the active-tile query.
static_assert(sizeof(reg_access_hca_mgir_ext) == 140);
// This is the place in host memory, not in the register: 78 here, while the MGIR golden below
// finds the same field at 0x50 of the packed image. The two must not be mixed up.
static_assert(offsetof(reg_access_hca_mgir_ext, fw_info.disabled_tiles_bitmap) == 78);
// The string database words stay with the caller.
static_assert(std::is_same_v<decltype(reg_access_hca_mtrc_stdb_reg_ext::string_db_data), uint32_t *>);
// On the wire the count has 24 bits; the cases below go up to 0xFFFFFF, which needs a member wider
// than 16 bits.
static_assert(std::is_same_v<decltype(reg_access_hca_mtrc_stdb_reg_ext::read_size), uint32_t>);

using golden::Bytes;
using golden::Edits;
using golden::Image;
using golden::Ops;

// Counts newlines, so it equals the number of listed lines as long as the last one is ended too.
size_t Lines(const std::string &text) {
  return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

// What one run yields, with the register's type gone from it. Of<T> does the typed work and Check
// compares these plain values, which is what lets registers of different types share one table.
struct Outcome {
  Bytes zero;     // packed into a zero-filled buffer
  Bytes ones;     // packed into a buffer of ones
  bool unpacked;  // both images unpack to the expected members
  // Printed from the structure as it was filled, before any narrowing.
  std::string listing;
};

// One golden: the structure a fill makes, its images against 0x00 and 0xFF (bytes other
// than the edits keep the fill), and its listing: exact when `lines` is 0, otherwise
// every excerpt appears and the listing has that many lines.
struct Golden {
  // Names the row in a failure message through SCOPED_TRACE.
  const char *what;
  // Nothing is packed when the table is built; the work happens when Check calls this.
  std::function<Outcome()> run;
  // Shows which bits pack sets: whatever is not listed must still be 0x00.
  Edits zero;
  // Shows which bits pack owns: a field holding 0 clears its bits here, while reserved bits stay
  // 1. A write into a reserved bit, or a field that is merged without being cleared first, is
  // visible in this image alone.
  Edits ones;
  // Pieces of the listing. In exact mode they are joined in order and must give the whole text; in
  // excerpt mode their order does not matter.
  std::vector<std::string> listing;
  // The count catches a line too many or too few that excerpts alone would miss. Left at 0, it
  // selects the exact comparison.
  size_t lines = 0;
};

// `narrow` turns the filled structure into what unpack gives back (fields narrower than
// the value the member held).
template <typename T>
std::function<Outcome()> Of(Ops<T> ops, std::function<void(T &)> fill, std::function<void(T &)> narrow = nullptr) {
  // Copies ops, fill and narrow, because the returned function runs long after the arguments of Of
  // are gone.
  return [=]() {
    // Memory from Zeroed matters because the structures are compared with memcmp further down,
    // padding included, and because an empty fill must mean that every field is 0.
    auto value = Zeroed<T>();
    fill(*value);
    Outcome out;
    out.zero = Bytes(ops.size(), 0x00);
    out.ones = Bytes(ops.size(), 0xFF);
    // Both images come from the same structure, so any difference between them apart from the fill
    // shows where pack left the buffer alone.
    ops.pack(value.get(), out.zero.data());
    ops.pack(value.get(), out.ones.data());
    auto expected = Zeroed<T>();
    // A byte copy takes the padding along, which a member-wise assignment need not do; the memcmp
    // below would otherwise depend on it.
    std::memcpy(static_cast<void *>(expected.get()), value.get(), sizeof(T));
    // Example: MFBA's size is 9 bits wide, so 512 (0x200) loses its only set bit when packed and
    // comes back as 0. The row's narrow sets 0 for that reason.
    if (narrow) narrow(*expected);
    out.unpacked = true;
    for (const Bytes *image : {&out.zero, &out.ones}) {
      // A new structure for each image, so a field that unpack forgets in the second pass cannot
      // pass on the value left by the first.
      auto back = Zeroed<T>();
      ops.unpack(back.get(), image->data());
      // The flag is and-ed in, so a mismatch in the zero image is not covered up by a match in the
      // other. Unpacking the ones image also proves that reserved bits set to 1 do not leak into
      // members.
      out.unpacked = out.unpacked && std::memcmp(back.get(), expected.get(), sizeof(T)) == 0;
    }
    // Lists value and not expected: the MFBA row with size 512 therefore shows 0x200, although
    // unpack would give 0.
    out.listing = CapturePrint([&](FILE *f) { ops.dump(value.get(), f); });
    return out;
  };
}

// Runs the rows one by one. The checks are EXPECTs, so a failing row does not keep the later ones
// from running.
void Check(const std::vector<Golden> &table) {
  for (const Golden &g : table) {
    SCOPED_TRACE(g.what);
    const Outcome out = g.run();
    // The buffer length comes from the outcome, so a golden says nothing about the register's
    // size. Edits may overlap, and several goldens count on the later one replacing the earlier.
    EXPECT_EQ(out.zero, Image(out.zero.size(), 0x00, g.zero));
    EXPECT_EQ(out.ones, Image(out.ones.size(), 0xFF, g.ones));
    EXPECT_TRUE(out.unpacked);
    // Exact mode: splitting a listing into several strings is only for reading, since they are
    // joined before the comparison.
    if (g.lines == 0) {
      std::string exact;
      for (const std::string &line : g.listing) exact += line;
      EXPECT_EQ(out.listing, exact);
    } else {
      EXPECT_EQ(Lines(out.listing), g.lines) << out.listing;
      for (const std::string &excerpt : g.listing) {
        EXPECT_NE(out.listing.find(excerpt), std::string::npos) << excerpt << "\n"
                                                                << out.listing;
      }
    }
  }
}

Bytes Zeros(size_t n) { return Bytes(n, 0x00); }

TEST(AdapterRegisterLayouts, FlashAndResetRegisters) {
  Edits mfba_data;
  // Word i lies at 0x0C + 4 * i, most significant byte first; the last, i = 63, is at 0x108 with
  // the bytes D0 00 00 3F. The counter is a uint8_t because a wider one would be a narrowing
  // conversion inside the braces.
  for (uint8_t i = 0; i < 64; i++) mfba_data.push_back({0x0Cu + 4u * i, {0xD0, 0x00, 0x00, i}});
  // In the first word, fs = 2 gives 2 << 4 = 0x20 and add_cap_32b gives bit 31. The data words are
  // added separately because they are the same in both images.
  Edits mfba_zero = {{0x00, {0x80, 0x00, 0x00, 0x20}}, {0x04, {0x00, 0x00, 0x00, 0x04}}, {0x08, {0x11, 0x22, 0x33, 0x44}}};
  mfba_zero.insert(mfba_zero.end(), mfba_data.begin(), mfba_data.end());
  // Over ones the fields stand out: 0xEF has bit 4 cleared by fs = 2, and FE 04 is the 9-bit size
  // 4 beneath seven untouched bits.
  Edits mfba_ones = {{0x00, {0xFF, 0xFF, 0xFF, 0xEF}}, {0x04, {0xFF, 0xFF, 0xFE, 0x04}}, {0x08, {0x11, 0x22, 0x33, 0x44}}};
  mfba_ones.insert(mfba_ones.end(), mfba_data.begin(), mfba_data.end());

  Check({
      {"MFRL zero: no name for 0",
       Of<reg_access_hca_mfrl_reg_ext>(GOLDEN_OPS(reg_access_hca_mfrl_reg_ext), [](auto &) {}),
       {},
       {{0x00, {0xFF, 0xFF, 0xFF, 0xFF}}, {0x04, {0x40, 0xFF, 0x00, 0x00}}},
       {"======== reg_access_hca_mfrl_reg_ext ========\n", "reset_trigger        : 0x0\n",
        "reset_type           : 0x0\n", "rst_type_sel         : 0x0\n",
        "pci_sync_for_fw_update_resp : unknown (0x0)\n", "pci_sync_for_fw_update_start : 0x0\n",
        "pci_rescan_required  : 0x0\n"}},
      {"MFRL every field, response 2",
       Of<reg_access_hca_mfrl_reg_ext>(GOLDEN_OPS(reg_access_hca_mfrl_reg_ext),
                                       [](auto &r) {
                                         // The single-byte values of reset_trigger and reset_type
                                         // end up in bytes 7 and 6. The flags and selectors share
                                         // byte 4: 5 for rst_type_sel, 2 << 3 = 0x10 for the
                                         // response, and bits 5 and 7 for the two flags, together
                                         // 0xB5. Over ones, bit 6 survives as the one reserved bit
                                         // and gives 0xF5.
                                         r.reset_trigger = 0x12;
                                         r.reset_type = 0x34;
                                         r.rst_type_sel = 5;
                                         r.pci_sync_for_fw_update_resp = 2;
                                         r.pci_sync_for_fw_update_start = 1;
                                         r.pci_rescan_required = 1;
                                       }),
       {{0x04, {0xB5, 0x00, 0x34, 0x12}}},
       {{0x04, {0xF5, 0xFF, 0x34, 0x12}}},
       {"======== reg_access_hca_mfrl_reg_ext ========\n", "reset_trigger        : 0x12\n",
        "reset_type           : 0x34\n", "rst_type_sel         : 0x5\n",
        "pci_sync_for_fw_update_resp : Dis (0x2)\n", "pci_sync_for_fw_update_start : 0x1\n",
        "pci_rescan_required  : 0x1\n"}},
      {"MFBA size 4 still moves all 64 words",
       Of<reg_access_hca_mfba_reg_ext>(GOLDEN_OPS(reg_access_hca_mfba_reg_ext),
                                       [](auto &r) {
                                         r.fs = 2;
                                         r.add_cap_32b = 1;
                                         // A size smaller than the data must not shorten anything:
                                         // pack, unpack and the listing handle the full array
                                         // whatever this field says.
                                         r.size = 4;
                                         r.address = 0x11223344;
                                         // Every word differs, so a swapped or repeated one is
                                         // noticed. The listing has 69 lines: the heading, four
                                         // fields and these 64.
                                         for (uint32_t i = 0; i < 64; i++) r.data[i] = 0xD0000000u | i;
                                       }),
       mfba_zero,
       mfba_ones,
       {"======== reg_access_hca_mfba_reg_ext ========\nfs                   : 0x2\n",
        "size                 : 0x4\naddress              : 0x11223344\ndata_000            : 0xd0000000\n",
        "data_063            : 0xd000003f\n"},
       69},
      {"MFBA size 512 keeps its 9 bits",
       Of<reg_access_hca_mfba_reg_ext>(
           GOLDEN_OPS(reg_access_hca_mfba_reg_ext), [](auto &r) { r.size = 512; }, [](auto &r) { r.size = 0; }),
       {},
       {{0x00, {0x7F, 0xFF, 0xFF, 0xCF}}, {0x04, {0xFF, 0xFF, 0xFE, 0x00}}, {0x08, Zeros(260)}},
       {"size                 : 0x200\n"},
       69},
  });
}

TEST(AdapterRegisterLayouts, DeviceInformationAndSensorRegisters) {
  Check({
      {"MTMP tee 3 has no name",
       Of<reg_access_hca_mtmp_ext>(GOLDEN_OPS(reg_access_hca_mtmp_ext),
                                   [](auto &r) {
                                     // Twelve bits wide: over ones the first word becomes
                                     // FFF5FABC, with the nibble above the index and the bits
                                     // above the slot left as they were.
                                     r.sensor_index = 0xABC;
                                     r.slot_index = 5;
                                     r.temperature = 0x1234;
                                     r.max_temperature = 0x2345;
                                     // Of the four flag bits at the top of the word at 0x08, this
                                     // one and mtr are set and the two others stay 0. That gives
                                     // 0x50, and 0x5F over ones, where the zero flags are cleared
                                     // and the nibble below them is kept.
                                     r.sdme = 1;
                                     r.mtr = 1;
                                     r.temperature_threshold_hi = 0x3456;
                                     // Two bits each with tee on top: 3 << 30 | 2 << 28 makes the
                                     // leading byte 0xE0. Different values for the two show an
                                     // exchange of the fields.
                                     r.sdee = 2;
                                     r.tee = 3;
                                     r.temperature_threshold_lo = 0x456;
                                     // The high word comes first, at 0x18, with the low word right
                                     // behind it. The word at 0x14 is not among the edits, so pack
                                     // must leave it as it was.
                                     r.sensor_name_hi = 0x41424344;
                                     r.sensor_name_lo = 0x45464700;
                                   }),
       {{0x00, {0x00, 0x05, 0x0A, 0xBC}}, {0x04, {0x00, 0x00, 0x12, 0x34}}, {0x08, {0x50, 0x00, 0x23, 0x45}}, {0x0C, {0xE0, 0x00, 0x34, 0x56}}, {0x10, {0x00, 0x00, 0x04, 0x56}}, {0x18, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x00}}},
       {{0x00, {0xFF, 0xF5, 0xFA, 0xBC}}, {0x04, {0xFF, 0xFF, 0x12, 0x34}}, {0x08, {0x5F, 0xFF, 0x23, 0x45}}, {0x0C, {0xEF, 0xFF, 0x34, 0x56}}, {0x10, {0xFF, 0xFF, 0x04, 0x56}}, {0x18, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x00}}},
       {"======== reg_access_hca_mtmp_ext ========\n", "sensor_index         : 0xabc\n",
        "slot_index           : 0x5\n", "temperature          : 0x1234\n", "max_temperature      : 0x2345\n",
        "sdme                 : 0x1\n", "weme                 : 0x0\n", "mtr                  : 0x1\n",
        "mte                  : 0x0\n", "temperature_threshold_hi : 0x3456\n", "sdee                 : 0x2\n",
        "tee                  : unknown (0x3)\n", "temperature_threshold_lo : 0x456\n",
        "sensor_name_hi       : 0x41424344\n", "sensor_name_lo       : 0x45464700\n"}},
      {"MGIR: nested blocks at their offsets, 0x9C-0x9F kept",
       Of<reg_access_hca_mgir_ext>(GOLDEN_OPS(reg_access_hca_mgir_ext),
                                   [](auto &r) {
                                     // At least one value goes into each nested block, so a block
                                     // placed at a wrong offset moves a byte that the golden
                                     // names. This one is the last word of the hardware block, at
                                     // 0x1C.
                                     r.hw_info.uptime = 0xCAFEBABE;
                                     // Shares the word at 0x50 with disabled_tiles_bitmap, which
                                     // takes the upper half: 0x0081 and 0x0203 pack to 00 81 02
                                     // 03.
                                     r.fw_info.isfu_major = 0x0203;
                                     r.fw_info.disabled_tiles_bitmap = 0x0081;
                                     // The version is packed with major in the top byte, then
                                     // minor, then the 16-bit build: 08 07 05 06 at 0x74. The host
                                     // members are listed in the opposite order.
                                     r.sw_info.rom3_version.build = 0x0506;
                                     r.sw_info.rom3_version.minor = 7;
                                     r.sw_info.rom3_version.major = 8;
                                     // The last of the tag's 28 bytes, at 0x80 + 27 = 0x9B. It
                                     // sits right before the reserved word at 0x9C, so a tag
                                     // running one byte too far would show over ones.
                                     r.dev_info.dev_branch_tag[27] = 0x5A;
                                   }),
       {{0x1C, {0xCA, 0xFE, 0xBA, 0xBE}}, {0x50, {0x00, 0x81, 0x02, 0x03}}, {0x74, {0x08, 0x07, 0x05, 0x06}}, {0x9B, {0x5A}}},
       {// hardware block: words 0x0C and 0x18 reserved
        {0x00, Zeros(4)},
        {0x04, {0xFF, 0x00, 0x07, 0xE0}},
        {0x0A, Zeros(2)},
        {0x12, Zeros(2)},
        {0x14, Zeros(4)},
        {0x1C, {0xCA, 0xFE, 0xBA, 0xBE}},
        // firmware block: bits 31 and 29 of its first word and 0x58-0x5F reserved
        {0x20, {0xA0, 0x00, 0x00, 0x00}},
        {0x24, Zeros(8)},
        {0x2E, Zeros(2)},
        {0x30, Zeros(0x20)},
        {0x50, {0x00, 0x81, 0x02, 0x03}},
        {0x57, {0xF0}},
        // software block: 0x78-0x7F reserved
        {0x61, Zeros(3)},
        {0x64, Zeros(0x10)},
        {0x74, {0x08, 0x07, 0x05, 0x06}},
        // development block: 0x9C-0x9F reserved
        {0x80, Zeros(28)},
        {0x9B, {0x5A}}},
       {"hw_info:\n\t======== reg_access_hca_mgir_hardware_info_ext ========\n\tdevice_id            : 0x0\n",
        "\tuptime               : 0xcafebabe\nfw_info:\n",
        "\tisfu_major           : 0x203\n\tdisabled_tiles_bitmap : 0x81\n",
        "\trom3_version:\n\t\t======== reg_access_hca_rom_version_ext ========\n\t\tbuild                : 0x506\n"
        "\t\tminor                : 0x7\n\t\tmajor                : 0x8\ndev_info:\n"
        "\t======== reg_access_hca_mgir_dev_info_ext ========\n",
        "\tdev_branch_tag_027  : 0x5a\n"},
       116},
      {"MTCAP sensor map most significant byte first",
       Of<reg_access_hca_mtcap_ext>(GOLDEN_OPS(reg_access_hca_mtcap_ext),
                                    [](auto &r) {
                                      // Seven bits wide: over ones the low byte is 0x92, which is
                                      // 0x12 with the reserved bit 7 kept. The internal count
                                      // behaves alike, 5 turning into 0x85.
                                      r.sensor_count = 0x12;
                                      r.slot_index = 3;
                                      r.internal_sensor_count = 5;
                                      // Eight different bytes reveal swapped 32-bit halves as well
                                      // as a wrong byte order inside one half.
                                      r.sensor_map = 0x0102030405060708ull;
                                    }),
       {{0x00, {0x00, 0x03, 0x00, 0x12}}, {0x04, {0x00, 0x00, 0x00, 0x05}}, {0x08, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}},
       {{0x00, {0xFF, 0xF3, 0xFF, 0x92}}, {0x04, {0xFF, 0xFF, 0xFF, 0x85}}, {0x08, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}},
       {"======== reg_access_hca_mtcap_ext ========\n", "sensor_count         : 0x12\n",
        "slot_index           : 0x3\n", "internal_sensor_count : 0x5\n",
        "sensor_map           : 0x0102030405060708\n"}},
  });
}

TEST(AdapterRegisterLayouts, NvConfigurationControlRegisters) {
  Check({
      {"configuration item zero: every name of 0",
       Of<reg_access_hca_config_item_ext>(GOLDEN_OPS(reg_access_hca_config_item_ext), [](auto &) {}),
       {},
       {{0x00, {0xFF, 0x20, 0x0C, 0x00}}, {0x04, Zeros(4)}},
       {"======== reg_access_hca_config_item_ext ========\n", "length               : 0x0\n",
        "host_id_valid        : 0x0\n", "version              : 0x0\n",
        "writer_id            : UNSPECIFIED (0x0)\n", "access_mode          : NEXT (0x0)\n",
        "type_index           : 0x0\n", "type_class           : Global (0x0)\n"}},
      {"configuration item, writer 19 has no name",
       Of<reg_access_hca_config_item_ext>(GOLDEN_OPS(reg_access_hca_config_item_ext),
                                          [](auto &r) {
                                            // The largest value of a 9-bit field. It spills one
                                            // bit into the next byte, beside host_id_valid in bit
                                            // 9 and version in bits 12 to 15, so that byte reads
                                            // 0xA3, or 0xAF over ones with bits 10 and 11 kept.
                                            r.length = 0x1FF;
                                            r.host_id_valid = 1;
                                            r.version = 0xA;
                                            // Takes bits 16 to 20, and access_mode the two bits
                                            // from 22: 19 << 16 | 2 << 22 = 0x930000. Bit 21
                                            // between them is reserved, hence 0xB3 over ones.
                                            r.writer_id = 19;
                                            r.access_mode = 2;
                                            // Fills the lower 24 bits of the second word;
                                            // type_class has the top byte to itself.
                                            r.type_index = 0x123456;
                                            r.type_class = 9;
                                          }),
       {{0x00, {0x00, 0x93, 0xA3, 0xFF}}, {0x04, {0x09, 0x12, 0x34, 0x56}}},
       {{0x00, {0xFF, 0xB3, 0xAF, 0xFF}}, {0x04, {0x09, 0x12, 0x34, 0x56}}},
       {"======== reg_access_hca_config_item_ext ========\n", "length               : 0x1ff\n",
        "host_id_valid        : 0x1\n", "version              : 0xa\n", "writer_id            : unknown (0x13)\n",
        "access_mode          : FACTORY (0x2)\n", "type_index           : 0x123456\n",
        "type_class           : Module (0x9)\n"}},
      {"MNVDI: the header one level deeper",
       Of<reg_access_hca_mnvdi_reg_ext>(GOLDEN_OPS(reg_access_hca_mnvdi_reg_ext),
                                        [](auto &r) {
                                          // The header begins at offset 0 of the outer register,
                                          // so the images are those of a plain configuration item:
                                          // 8 | 1 << 6 = 0x48 in byte 1. Only the listing differs,
                                          // by one more tab on each line of the nested block.
                                          r.configuration_item_header.length = 0x10;
                                          r.configuration_item_header.writer_id = 8;
                                          r.configuration_item_header.access_mode = 1;
                                          r.configuration_item_header.type_class = 6;
                                        }),
       {{0x00, {0x00, 0x48, 0x00, 0x10}}, {0x04, {0x06, 0x00, 0x00, 0x00}}},
       {{0x00, {0xFF, 0x68, 0x0C, 0x10}}, {0x04, {0x06, 0x00, 0x00, 0x00}}},
       {"======== reg_access_hca_mnvdi_reg_ext ========\n", "configuration_item_header:\n",
        "\t======== reg_access_hca_config_item_ext ========\n", "\tlength               : 0x10\n",
        "\thost_id_valid        : 0x0\n", "\tversion              : 0x0\n",
        "\twriter_id            : ICMD_Bootwell (0x8)\n", "\taccess_mode          : CURRENT (0x1)\n",
        "\ttype_index           : 0x0\n", "\ttype_class           : File (0x6)\n"}},
      {"MNVIA writer is a plain number",
       Of<reg_access_hca_mnvia_reg_ext>(GOLDEN_OPS(reg_access_hca_mnvia_reg_ext),
                                        [](auto &r) {
                                          // Three bits at the bottom of the word, then the
                                          // reserved bit 3, then the writer from bit 4: 5 | 18 <<
                                          // 4 = 0x125. Over ones, bit 3 stays set and the low byte
                                          // becomes 0x2D.
                                          r.target = 5;
                                          // The configuration item prints names for writer ids,
                                          // while this register lists the bare number 0x12.
                                          r.writer_id = 18;
                                        }),
       {{0x00, {0x00, 0x00, 0x01, 0x25}}},
       {{0x00, {0xFF, 0xFF, 0xFF, 0x2D}}},
       {"======== reg_access_hca_mnvia_reg_ext ========\n", "target               : 0x5\n",
        "writer_id            : 0x12\n"}},
  });
}

// Packs the outer register and its header side by side and wants the same bytes, so the outer one
// may add nothing of its own.
TEST(AdapterRegisterLayouts, MnvdiPacksExactlyItsHeader) {
  auto mnvdi = Zeroed<reg_access_hca_mnvdi_reg_ext>();
  mnvdi->configuration_item_header.length = 0x1AB;
  mnvdi->configuration_item_header.writer_id = 18;
  mnvdi->configuration_item_header.type_index = 0xABCDEF;
  for (uint8_t fill : {0x00, 0xFF}) {
    // Twelve bytes are more than the header's two words; a write by the outer pack behind the
    // header would make the buffers differ.
    Bytes whole(12, fill), header(12, fill);
    reg_access_hca_mnvdi_reg_ext_pack(mnvdi.get(), whole.data());
    reg_access_hca_config_item_ext_pack(&mnvdi->configuration_item_header, header.data());
    EXPECT_EQ(whole, header) << int(fill);
  }
}

TEST(AdapterRegisterLayouts, TracerAndResourceDumpRegisters) {
  // Over ones, the leading 0x7D has bits 31 and 25 cleared: pack writes those bits although the
  // row leaves them at 0. In the last byte, num_string_db = 8 fills the low nibble and the high
  // one is kept.
  Edits cap_ones = {{0x00, {0x7D, 0xFF, 0xFF, 0xF8}}, {0x04, {0x10, 0x20, 0xFF, 0xFF}}, {0x08, {0xFF, 0xFF, 0xFF, 0x0C}}};
  // Eight elements of 8 bytes, element i at 0x10 + 8 * i. The size has 24 bits, so the top byte of
  // its word is reserved and stays 0xFF, even in elements that the row leaves at zero.
  for (size_t i = 0; i < 8; i++) cap_ones.push_back({0x10 + 8 * i, {0x00, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00}});
  // This edit and the next replace the blank entries of elements 0 and 7 made by the loop, so they
  // must be added after it.
  cap_ones.push_back({0x10, {0x00, 0x00, 0x10, 0x00, 0xFF, 0x00, 0x00, 0x10}});
  cap_ones.push_back({0x48, {0xCA, 0xFE, 0xF0, 0x0D, 0xFF, 0xAB, 0xCD, 0xEF}});

  // The words without any reserved bits, which look the same over either fill. The block of 0xD0
  // zero bytes at 0x30 stands for the 52 inline words; the final edit then overwrites the last, at
  // 0x30 + 4 * 51 = 0xFC. The word at 0x14 is missing on purpose of the check: it must keep the
  // fill.
  const Edits dump_words = {{0x08, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02}},
                            {0x10, {0x00, 0x04, 0x00, 0x03}},
                            {0x18, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
                            {0x20, {0x0B, 0xAD, 0xF0, 0x0D, 0x00, 0x00, 0x04, 0x00}},
                            {0x28, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00}},
                            {0x30, Zeros(0xD0)},
                            {0xFC, {0x00, 0x00, 0x60, 0x0D}}};
  // Only the first two words depend on the fill. The segment type is the low half of the first,
  // seq_num the nibble above it, and the two flags are bits 31 and 29, giving 0xA0.
  Edits dump_zero = {{0x00, {0xA0, 0x0F, 0x12, 0x34}}, {0x04, {0x00, 0x00, 0x00, 0x42}}};
  dump_zero.insert(dump_zero.end(), dump_words.begin(), dump_words.end());
  // 0xBF instead of 0xFF: bit 30, between the two flags, is written as 0 even though the row sets
  // no field there.
  Edits dump_ones = {{0x00, {0xBF, 0xFF, 0x12, 0x34}}, {0x04, {0xFF, 0xFF, 0x00, 0x42}}};
  dump_ones.insert(dump_ones.end(), dump_words.begin(), dump_words.end());

  Check({
      {"MTRC_CAP element 7 at 0x48",
       Of<reg_access_hca_mtrc_cap_reg_ext>(GOLDEN_OPS(reg_access_hca_mtrc_cap_reg_ext),
                                           [](auto &r) {
                                             r.num_string_db = 8;
                                             r.trc_ver = 1;
                                             r.trace_to_memory = 1;
                                             r.num_string_trace = 0x20;
                                             r.first_string_trace = 0x10;
                                             r.log_max_trace_buffer_size = 0x0C;
                                             // Address first, then size. The elements between 0
                                             // and 7 are left at zero but still appear in the
                                             // listing: with a label, a heading and two fields
                                             // each, the eight take 32 of its 40 lines.
                                             r.string_db_param[0] = {0x1000, 0x10};
                                             r.string_db_param[7] = {0xCAFEF00D, 0xABCDEF};
                                           }),
       {{0x00, {0x41, 0x00, 0x00, 0x08}}, {0x04, {0x10, 0x20, 0x00, 0x00}}, {0x08, {0x00, 0x00, 0x00, 0x0C}}, {0x10, {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x10}}, {0x48, {0xCA, 0xFE, 0xF0, 0x0D, 0x00, 0xAB, 0xCD, 0xEF}}},
       cap_ones,
       {"======== reg_access_hca_mtrc_cap_reg_ext ========\nnum_string_db        : 0x8\ntrc_ver              : 0x1\n",
        "log_max_trace_buffer_size : 0xc\nstring_db_param_000:\n",
        "string_db_param_007:\n\t======== reg_access_hca_string_db_parameters_ext ========\n"
        "\tstring_db_base_address : 0xcafef00d\n\tstring_db_size       : 0xabcdef\n"},
       40},
      {"RESOURCE_DUMP 64-bit halves",
       Of<reg_access_hca_resource_dump_ext>(GOLDEN_OPS(reg_access_hca_resource_dump_ext),
                                            [](auto &r) {
                                              // The fields of the first word get values with no
                                              // bits in common positions, so 0xA00F1234 can be
                                              // read off directly.
                                              r.segment_type = 0x1234;
                                              r.seq_num = 0xF;
                                              r.vhca_id_valid = 1;
                                              r.more_dump = 1;
                                              r.vhca_id = 0x42;
                                              r.index1 = 1;
                                              r.index2 = 2;
                                              // The second object's count is the low half of the
                                              // word at 0x10 and the first object's the high half,
                                              // so 3 and 4 pack to 00 04 00 03.
                                              r.num_of_obj2 = 3;
                                              r.num_of_obj1 = 4;
                                              // A 64-bit value is packed with its high half first,
                                              // at 0x18. mkey and size follow at 0x20 and 0x24,
                                              // and address, also 64 bits, at 0x28.
                                              r.device_opaque = 0x1122334455667788ull;
                                              r.mkey = 0x0BADF00D;
                                              r.size = 0x400;
                                              r.address = 0x99AABBCCDDEEFF00ull;
                                              // The last inline word; its index in the listing and
                                              // its place at 0xFC together confirm the array's
                                              // length of 52.
                                              r.inline_data[51] = 0x600D;
                                            }),
       dump_zero,
       dump_ones,
       {"device_opaque        : 0x1122334455667788\nmkey                 : 0x0badf00d\n"
        "size                 : 0x00000400\naddress              : 0x99aabbccddeeff00\n"
        "inline_data_000     : 0x00000000\n",
        "inline_data_051     : 0x0000600d\n"},
       67},
  });
}

// The register counts in bytes, but the data moves in whole words: read_size / 4, rounded down and
// held to 176. Pack, unpack and the listing must agree on that number, since the caller's memory
// is sized by it.
TEST(AdapterRegisterLayouts, StringDatabaseWordsFollowReadSize) {
  struct Case {
    uint32_t read_size;
    uint32_t words;
  };
  // 3 bytes make no word and 5 make one. 703 gives 175 and 704 exactly 176, which is the most the
  // register carries; 0xFFFFFF, the largest 24-bit count, is held to the same 176.
  for (const Case &c : {Case{0, 0}, Case{3, 0}, Case{5, 1}, Case{8, 2}, Case{703, 175}, Case{704, 176},
                        Case{0xFFFFFF, 176}}) {
    SCOPED_TRACE(c.read_size);
    // As large as the limit, so the case with the biggest count still stays inside the caller's
    // memory.
    std::vector<uint32_t> words(176);
    // The index stays below 256, so only the lowest byte changes from word to word and the
    // expected bytes can be written as C0 DE 00 i.
    for (uint32_t i = 0; i < 176; i++) words[i] = 0xC0DE0000u + i;
    auto stdb = Zeroed<reg_access_hca_mtrc_stdb_reg_ext>();
    stdb->read_size = c.read_size;
    stdb->string_db_index = 0xA;
    stdb->start_offset = 0x2C0;
    stdb->string_db_data = words.data();

    // The count goes into the header as given, not reduced to what is moved: 0xFFFFFF is packed in
    // full although 176 words follow.
    const uint8_t rs[3] = {uint8_t(c.read_size >> 16), uint8_t(c.read_size >> 8), uint8_t(c.read_size)};
    Edits moved;
    // The words begin behind the two header words, at byte 8.
    for (uint32_t i = 0; i < c.words; i++) moved.push_back({8 + 4 * i, {0xC0, 0xDE, 0x00, uint8_t(i)}});
    for (uint8_t fill : {0x00, 0xFF}) {
      // 8 header bytes and 176 * 4 = 704 of data make 712. The last 8 bytes lie beyond the data
      // and must keep the fill, even for the largest count.
      Bytes image(720, fill);
      reg_access_hca_mtrc_stdb_reg_ext_pack(stdb.get(), image.data());
      // The index 0xA is the high nibble of byte 0, and the low nibble is reserved: 0xA0 over
      // zeros, 0xAF over ones. The following word with start_offset is written whole.
      Edits expected = {{0, {uint8_t(0xA0 | (fill & 0x0F)), rs[0], rs[1], rs[2]}},
                        {4, {0x00, 0x00, 0x02, 0xC0}}};
      expected.insert(expected.end(), moved.begin(), moved.end());
      EXPECT_EQ(image, Image(720, fill, expected)) << int(fill);
    }

    // unpack fills exactly the words the count gives
    Bytes reply(720, 0x00);
    std::copy(rs, rs + 3, reply.begin() + 1);
    // The reply carries all 176 words whatever its count says, so an unpack that ignored the count
    // would have real data to copy and be caught.
    for (uint32_t i = 0; i < 176; i++) {
      const uint8_t word[4] = {0xC0, 0xDE, 0x00, uint8_t(i)};
      std::copy(word, word + 4, reply.begin() + 8 + 4 * i);
    }
    // A marker unlike any of the reply's words tells a word that was left alone from one that was
    // filled.
    std::vector<uint32_t> into(176, 0x5A5A5A5A);
    auto back = Zeroed<reg_access_hca_mtrc_stdb_reg_ext>();
    // The pointer must be set before unpack, which writes through it and does not provide memory
    // itself.
    back->string_db_data = into.data();
    reg_access_hca_mtrc_stdb_reg_ext_unpack(back.get(), reply.data());
    EXPECT_EQ(back->read_size, c.read_size);
    for (uint32_t i = 0; i < 176; i++) {
      EXPECT_EQ(into[i], i < c.words ? 0xC0DE0000u + i : 0x5A5A5A5Au) << i;
    }

    const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_mtrc_stdb_reg_ext_dump(stdb.get(), f); });
    // Four lines are there without any data, the heading and three fields; each moved word adds
    // one.
    EXPECT_EQ(Lines(text), 4 + c.words) << text;
    // With no words, c.words - 1 would wrap around to the largest unsigned value.
    if (c.words > 0) {
      char last[64];
      std::snprintf(last, sizeof last, "string_db_data_%03u  : 0x%08x\n", c.words - 1, 0xC0DE0000u + c.words - 1);
      // Comparing the end of the text also shows that nothing is printed after the last counted
      // word.
      EXPECT_EQ(text.substr(text.size() - std::strlen(last)), last);
    }
  }
}

TEST(AdapterRegisterLayouts, StringDatabaseTouchesOnlyTheCallersWords) {
  // exactly two words of heap behind the pointer: the sanitizer build sees any access past them
  auto two = std::make_unique<uint32_t[]>(2);
  two[0] = 0x11111111;
  two[1] = 0x22222222;
  auto stdb = Zeroed<reg_access_hca_mtrc_stdb_reg_ext>();
  // 8 bytes are exactly the two words that were allocated.
  stdb->read_size = 8;
  stdb->string_db_data = two.get();
  Bytes image(720, 0xFF);
  reg_access_hca_mtrc_stdb_reg_ext_pack(stdb.get(), image.data());
  // Over ones, byte 0 is 0x0F: the index of 0 clears its nibble and the reserved one stays.
  // Everything past byte 15 keeps the fill.
  EXPECT_EQ(image, Image(720, 0xFF, {{0, {0x0F, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00}}, {8, {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22}}}));
  // Changes the most significant byte of the first word. The unpack below goes through the pointer
  // already in stdb, so the change must arrive in the caller's array as 0x33111111.
  image[8] = 0x33;
  reg_access_hca_mtrc_stdb_reg_ext_unpack(stdb.get(), image.data());
  EXPECT_EQ(two[0], 0x33111111u);
  EXPECT_EQ(two[1], 0x22222222u);
  // The four fixed lines and the two words.
  EXPECT_EQ(Lines(CapturePrint([&](FILE *f) { reg_access_hca_mtrc_stdb_reg_ext_dump(stdb.get(), f); })), 6u);

  // no memory at all: nothing moved or printed
  stdb->read_size = 704;
  // The count still asks for 176 words, so the null pointer alone has to stop the transfer.
  stdb->string_db_data = nullptr;
  Bytes untouched(720, 0xEE);
  reg_access_hca_mtrc_stdb_reg_ext_pack(stdb.get(), untouched.data());
  // Compared from byte 8 on, since the header words are still packed; 720 - 8 = 712 bytes must be
  // as before.
  EXPECT_EQ(Bytes(untouched.begin() + 8, untouched.end()), Bytes(712, 0xEE));
  // The pack above left the count of 704 in this image, so unpack reads a nonzero count while the
  // pointer is null.
  reg_access_hca_mtrc_stdb_reg_ext_unpack(stdb.get(), untouched.data());
  const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_mtrc_stdb_reg_ext_dump(stdb.get(), f); });
  EXPECT_EQ(text.find("string_db_data"), std::string::npos) << text;
}

TEST(AdapterRegisterLayouts, PortAndModuleRegisters) {
  // rxtx is bit 31, the port is byte 1 and the width is the low byte. Lane 7 is at 0x04 + 4 * 7 =
  // 0x20.
  Edits pmlp_zero = {{0x00, {0x80, 0x05, 0x00, 0x04}}, {0x04, {0x00, 0x00, 0x00, 0x01}}, {0x20, {0x0A, 0x03, 0x02, 0x11}}};
  Edits pmlp_ones = {{0x00, {0xEF, 0x05, 0xCF, 0x04}}};
  // Within a lane's word the three upper bytes hold a 4-bit field each, so their high nibbles are
  // kept; the module fills the low byte.
  for (size_t i = 0; i < 8; i++) pmlp_ones.push_back({0x04 + 4 * i, {0xF0, 0xF0, 0xF0, 0x00}});
  // Lane 0 has just its module set, in the last byte of its word. Like the edit for lane 7, it
  // must come after the loop whose entry it replaces.
  pmlp_ones.push_back({0x07, {0x01}});
  pmlp_ones.push_back({0x20, {0xFA, 0xF3, 0xF2, 0x11}});

  // Words that come out alike over either fill. The edit at 0x8C covers two of them: data word 31,
  // at 0x10 + 4 * 31, and the password's high word right behind it at 0x90.
  const Edits mcia_common = {{0x04, {0x50, 0x10, 0x00, 0x80}},
                             {0x0C, {0x11, 0x22, 0x33, 0x44}},
                             {0x10, {0xAA, 0xBB, 0xCC, 0xDD}},
                             {0x8C, {0x01, 0x02, 0x03, 0x04, 0x55, 0x66, 0x77, 0x88}}};
  Edits mcia_zero = {{0x00, {0x80, 0x03, 0x20, 0x07}}, {0x08, {0x10, 0x01, 0x00, 0x30}}};
  mcia_zero.insert(mcia_zero.end(), mcia_common.begin(), mcia_common.end());
  // Data words 1 to 30 hold 0 and take 30 * 4 = 0x78 bytes from 0x14. They need an edit here
  // because pack clears them; over zeros there is nothing to see.
  Edits mcia_ones = {{0x00, {0xFF, 0x03, 0x2F, 0x07}}, {0x08, {0xFF, 0x01, 0x00, 0x30}}, {0x14, Zeros(0x78)}};
  mcia_ones.insert(mcia_ones.end(), mcia_common.begin(), mcia_common.end());

  Check({
      {"PTYS zero",
       Of<reg_access_hca_ptys_reg_ext>(GOLDEN_OPS(reg_access_hca_ptys_reg_ext), [](auto &) {}),
       {},
       {{0x00, {0x1E, 0x00, 0xC0, 0xF8}}, {0x04, Zeros(0x28)}, {0x2C, {0x8F, 0xFF, 0xFF, 0xF0}}},
       {"======== reg_access_hca_ptys_reg_ext ========\n", "proto_mask           : unknown (0x0)\n",
        "port_type            : Network_Port (0x0)\n", "lp_msb               : 0x0\n",
        "local_port           : 0x0\n", "force_tx_aba_param   : 0x0\n", "an_disable_cap       : 0x0\n",
        "an_disable_admin     : 0x0\n", "reserved_high        : 0x0\n", "data_rate_oper       : 0x0\n",
        "max_port_rate        : 0x0\n", "an_status            : Status_is_unavailable (0x0)\n",
        "ext_eth_proto_capability : 0x00000000\n", "eth_proto_capability : 0x00000000\n",
        "ib_proto_capability  : unknown (0x0)\n", "ib_link_width_capability : 0x0\n",
        "ext_eth_proto_admin  : 0x00000000\n", "eth_proto_admin      : 0x00000000\n",
        "ib_proto_admin       : 0x0\n", "ib_link_width_admin  : 0x0\n", "ext_eth_proto_oper   : 0x00000000\n",
        "eth_proto_oper       : 0x00000000\n", "ib_proto_oper        : 0x0\n", "ib_link_width_oper   : 0x0\n",
        "connector_type       : No_connector_or_unknown (0x0)\n", "force_lt_frames_admin : 0x0\n",
        "force_lt_frames_cap  : 0x0\n"}},
      {"PAOS lock mode 3 has no name",
       Of<reg_access_hca_paos_reg_ext>(GOLDEN_OPS(reg_access_hca_paos_reg_ext),
                                       [](auto &r) {
                                         // The low nibble of the first word; the nibble above it
                                         // is reserved and turns 0x04 into 0xF4 over ones.
                                         r.oper_status = 4;
                                         r.admin_status = 6;
                                         // Sits above admin_status in the same byte: 1 << 4 | 6 =
                                         // 0x16. Over ones the top two bits of that byte are kept,
                                         // giving 0xD6.
                                         r.lp_msb = 1;
                                         r.local_port = 0x21;
                                         r.swid = 2;
                                         r.e = 2;
                                         r.fd = 1;
                                         // Shares the top byte with ee and ase in bits 30 and 31,
                                         // which makes 0xC3. A value without a name must be listed
                                         // as unknown with its number, not left out.
                                         r.lock_mode = 3;
                                         r.ee = 1;
                                         r.ase = 1;
                                       }),
       {{0x00, {0x02, 0x21, 0x16, 0x04}}, {0x04, {0xC3, 0x00, 0x01, 0x02}}},
       {{0x00, {0x02, 0x21, 0xD6, 0xF4}}, {0x04, {0xF3, 0xFF, 0xFD, 0xFE}}},
       {"======== reg_access_hca_paos_reg_ext ========\n", "oper_status          : down_by_port_failure (0x4)\n",
        "admin_status         : sleep (0x6)\n", "lp_msb               : 0x1\n", "local_port           : 0x21\n",
        "swid                 : 0x2\n", "e                    : Generate_Single_Event (0x2)\n",
        "fd                   : 0x1\n", "sleep_cap            : 0x0\n", "lock_mode            : unknown (0x3)\n",
        "ee                   : 0x1\n", "ase                  : 0x1\n"}},
      {"PMLP lane 7 at 0x20",
       Of<reg_access_hca_pmlp_reg_ext>(GOLDEN_OPS(reg_access_hca_pmlp_reg_ext),
                                       [](auto &r) {
                                         // Also shows a named number: the listing writes it as x4
                                         // (0x4).
                                         r.width = 4;
                                         r.local_port = 5;
                                         r.rxtx = 1;
                                         r.lane_module_mapping[0].module = 1;
                                         // Members in order: module, slot, transmit lane, receive
                                         // lane. The image has them the other way round, 0A 03 02
                                         // 11. Each lane takes six lines of the listing, a label,
                                         // a heading and four fields, so the eight make up 48 of
                                         // the 54.
                                         r.lane_module_mapping[7] = {0x11, 2, 3, 0xA};
                                       }),
       pmlp_zero,
       pmlp_ones,
       {"======== reg_access_hca_pmlp_reg_ext ========\nwidth                : x4 (0x4)\n",
        "rxtx                 : 0x1\nlane_module_mapping_000:\n",
        "lane_module_mapping_007:\n\t======== reg_access_hca_lane_2_module_mapping_ext ========\n"
        "\tmodule               : 0x11\n\tslot_index           : 0x2\n\ttx_lane              : 0x3\n"
        "\trx_lane              : 0xa\n"},
       54},
      {"MCIA: 32 data words, then the password's high word",
       Of<reg_access_hca_mcia_ext>(GOLDEN_OPS(reg_access_hca_mcia_ext),
                                   [](auto &r) {
                                     // Together with slot_index, module and l this fills the first
                                     // word: 7 in the low byte, 2 << 12, the module in byte 1 and
                                     // l in bit 31.
                                     r.status = 7;
                                     r.slot_index = 2;
                                     r.module = 3;
                                     r.l = 1;
                                     r.device_address = 0x80;
                                     r.page_number = 0x10;
                                     r.i2c_device_address = 0x50;
                                     // Does not shorten the transfer: word 31 is still packed,
                                     // unpacked and listed with this size.
                                     r.size = 0x30;
                                     r.bank_number = 1;
                                     r.passwd_length = 1;
                                     r.password = 0x11223344;
                                     // The first and last words mark both ends of the array. The
                                     // listing's 45 lines are the heading, twelve fields and all
                                     // 32 words.
                                     r.dword[0] = 0xAABBCCDD;
                                     r.dword[31] = 0x01020304;
                                     // Packed far from the rest of the password, which is at 0x0C
                                     // in front of the data.
                                     r.password_msb = 0x55667788;
                                   }),
       mcia_zero,
       mcia_ones,
       {"======== reg_access_hca_mcia_ext ========\nstatus               : 0x7\n",
        "dword_000           : 0xaabbccdd\n", "dword_031           : 0x01020304\npassword_msb         : 0x55667788\n"},
       45},
  });
}

TEST(AdapterRegisterLayouts, InfiniBandSpeedNamesOnTheCapabilityOnly) {
  struct Case {
    uint16_t speeds;
    const char *line;
  };
  // 32 and 256 are single speed bits and have names. 36 is 32 + 4, two speeds at once, and a
  // combination is listed as unknown.
  for (const Case &c : {Case{32, "ib_proto_capability  : EDR (0x20)\n"}, Case{256, "ib_proto_capability  : XDR (0x100)\n"},
                        Case{36, "ib_proto_capability  : unknown (0x24)\n"}}) {
    auto ptys = Zeroed<reg_access_hca_ptys_reg_ext>();
    ptys->ib_proto_capability = c.speeds;
    // The admin field gets the same number as the capability, so a name in one and a bare number
    // in the other can only come from how the listing treats the field.
    ptys->ib_proto_admin = ptys->ib_proto_oper = c.speeds;
    const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_ptys_reg_ext_dump(ptys.get(), f); });
    char admin[64];
    std::snprintf(admin, sizeof admin, "ib_proto_admin       : 0x%x\n", c.speeds);
    EXPECT_NE(text.find(c.line), std::string::npos) << text;
    EXPECT_NE(text.find(admin), std::string::npos) << text;
  }
}

// Two separate structure types with the same layout and names of values. Filling both alike and
// comparing their results keeps one from being changed without the other.
TEST(AdapterRegisterLayouts, AdapterModuleStatusIsTheSwitchOnesUnderItsOwnName) {
  auto hca = Zeroed<reg_access_hca_pmaos_reg_ext>();
  auto sw = Zeroed<reg_access_switch_pmaos_reg_ext>();
  hca->oper_status = sw->oper_status = 3;
  hca->admin_status = sw->admin_status = 2;
  hca->module = sw->module = 0x1F;
  hca->slot_index = sw->slot_index = 4;
  hca->rst = sw->rst = 1;
  // Zero is a named value here; the last check below looks for its name in the listing.
  hca->e = sw->e = 0;
  hca->error_type = sw->error_type = 12;
  hca->operational_notification = sw->operational_notification = 9;
  hca->secondary = sw->secondary = 1;
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes a(16, fill), b(16, fill);
    reg_access_hca_pmaos_reg_ext_pack(hca.get(), a.data());
    reg_access_switch_pmaos_reg_ext_pack(sw.get(), b.data());
    EXPECT_EQ(a, b) << int(fill);
  }
  const std::string mine = CapturePrint([&](FILE *f) { reg_access_hca_pmaos_reg_ext_dump(hca.get(), f); });
  const std::string theirs = CapturePrint([&](FILE *f) { reg_access_switch_pmaos_reg_ext_dump(sw.get(), f); });
  EXPECT_EQ(mine.substr(0, mine.find('\n')), "======== reg_access_hca_pmaos_reg_ext ========");
  // The headings name different registers, so the comparison starts at the newline that ends the
  // first line.
  EXPECT_EQ(mine.substr(mine.find('\n')), theirs.substr(theirs.find('\n')));
  EXPECT_NE(mine.find("error_type           : pcie_system_power_slot_Exceeded (0xc)\n"), std::string::npos) << mine;
  EXPECT_NE(mine.find("e                    : Do_not_generate_event (0x0)\n"), std::string::npos) << mine;
}

// All 64 bits belong to the value, so the two images are equal and nothing of the fill remains.
TEST(AdapterRegisterLayouts, SixtyFourBitWord) {
  Check({
      {"uint64",
       Of<reg_access_hca_uint64>(GOLDEN_OPS(reg_access_hca_uint64),
                                 [](auto &r) { r.uint64 = 0x0102030405060708ull; }),
       {{0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}},
       {{0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}}},
       {"======== reg_access_hca_uint64 ========\n", "uint64               : 0x0102030405060708\n"}},
  });
}

// The root's member blocks: labels at column 1, in the listing's order.
std::vector<std::string> RootLabels(const std::string &text) {
  std::vector<std::string> labels;
  size_t start = 0;
  // Goes line by line, and text after the last newline is not looked at.
  for (size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start)) {
    // Lines inside a block start with a tab, the root's heading does not end in a colon, and
    // fields have their value after it, so only block labels remain. The colon is cut off:
    // "mfba_reg_ext:" gives "mfba_reg_ext".
    if (text[start] != '\t' && text[end - 1] == ':') labels.push_back(text.substr(start, end - start - 1));
  }
  return labels;
}

TEST(AdapterRegisterLayouts, RootPacksThePartitionView) {
  EXPECT_EQ(reg_access_hca_reg_access_hca_Nodes_size(), 768u);
  auto root = Zeroed<reg_access_hca_reg_access_hca_Nodes>();
  auto *bytes = reinterpret_cast<uint8_t *>(root.get());
  // Neighbouring bytes differ and the pattern repeats only after 256 of them, as 7 is odd: 1, 8,
  // 15 and so on, wrapping from 253 to 4. A pack that read from another place would give other
  // bytes.
  for (size_t i = 0; i < sizeof(*root); i++) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
  for (uint8_t fill : {0x00, 0xFF}) {
    Bytes whole(768, fill), partition(768, fill);
    reg_access_hca_reg_access_hca_Nodes_pack(root.get(), whole.data());
    // The root's views share their memory, so packing it means choosing one of them; its result
    // must match this view's own pack, untouched bytes included.
    reg_access_hca_nic_zva_hart_partition_reg_ext_pack(&root->nic_zva_hart_partition_reg_ext, partition.data());
    EXPECT_EQ(whole, partition) << int(fill);
  }
}

TEST(AdapterRegisterLayouts, RootListsEveryViewButTheStringDatabaseInOrder) {
  auto root = Zeroed<reg_access_hca_reg_access_hca_Nodes>();
  const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_reg_access_hca_Nodes_dump(root.get(), f); });
  // The order is part of the listing's contract, so a view added to the root must be entered here
  // at the place where it is printed.
  const std::vector<std::string> order = {
      "mcqi_strand_properties_ext", "mcc_reg_ext", "nic_zva_hart_partition_reg_ext", "mfba_reg_ext",
      "pmaos_reg_ext", "pcnr_reg_ext", "mtcap_ext", "mcqi_activation_method_ext", "nic_zva_hart_group_reg_ext",
      "nic_zva_perf_reg_ext", "mcda_reg_ext", "mnvgc_reg_ext", "mcam_reg_ext", "pmlp_reg_ext",
      "nic_cap_ext_reg_ext", "mpegc_reg", "mfrl_reg_ext", "mfmc_reg_ext", "mtrc_cap_reg_ext", "mcqi_version_ext",
      "paos_reg_ext", "ptys_reg_ext", "mpegc_reg_ext", "mfpa_reg_ext", "mcqi_reg_ext", "mtmp_ext", "mmdio_ext",
      "mgir_ext", "mcqs_reg_ext", "mpcir_ext", "mcia_ext", "mfsv_reg_ext", "mnvdi_reg_ext", "mcqi_cap_ext",
      "resource_dump_ext", "mnvqc_reg_ext", "mfbe_reg_ext", "msgi_ext", "mnvia_reg_ext",
      "nic_zva_perf_ctrl_reg_ext", "mqis_reg_ext"};
  ASSERT_EQ(order.size(), 41u);
  EXPECT_EQ(RootLabels(text), order);
  for (const std::string &label : order) {
    // Each label must be followed at once by its own heading, one tab deeper, which catches a
    // label printed above another view's block.
    EXPECT_NE(text.find(label + ":\n\t======== reg_access_hca_" + label + " ========\n"), std::string::npos)
        << label;
  }
  // rfind with position 0 can match only at the very start, so this tests the text's first line.
  EXPECT_EQ(text.rfind("======== reg_access_hca_reg_access_hca_Nodes ========\n", 0), 0u);
  EXPECT_NE(text.find("\tinfo_type            : CAPABILITIES (0x0)\n"), std::string::npos);
  const size_t mcqi = text.find("mcqi_reg_ext:\n");
  // The two tabs tell this nested block from the view of the same name, whose label is at column
  // 1. If the search for mcqi_reg_ext had failed, starting from npos would find nothing either.
  const size_t block = text.find("\tmcqi_cap_ext:\n\t\t======== reg_access_hca_mcqi_cap_ext ========\n", mcqi);
  EXPECT_NE(block, std::string::npos);
  // mtmp_ext is the view listed right after mcqi_reg_ext, so the nested block must end up before
  // it.
  EXPECT_LT(block, text.find("mtmp_ext:\n"));
  // The string database view holds a pointer in the shared memory; listing it would mean reading
  // wherever the other views' bytes happen to point.
  EXPECT_EQ(text.find("mtrc_stdb"), std::string::npos);
  EXPECT_EQ(text.find("string_db_data"), std::string::npos);
}

TEST(AdapterRegisterLayouts, RootPrintsMemoryTheOtherViewsFilled) {
  // Every view unpacks a one-filled image into the shared memory; the string database view
  // then holds a pointer and a read size made of those bytes.
  auto root = Zeroed<reg_access_hca_reg_access_hca_Nodes>();
  const Bytes ones(768, 0xFF);
  // The views overwrite one another, so the order of these calls decides which bytes remain for
  // the checks below.
  reg_access_hca_reg_access_hca_Nodes_unpack(root.get(), ones.data());
  reg_access_hca_mfba_reg_ext_unpack(&root->mfba_reg_ext, ones.data());
  reg_access_hca_mcia_ext_unpack(&root->mcia_ext, ones.data());
  reg_access_hca_mgir_ext_unpack(&root->mgir_ext, ones.data());
  reg_access_hca_resource_dump_ext_unpack(&root->resource_dump_ext, ones.data());
  // Makes sure the test can fail: with at least one whole word asked for and a pointer that is not
  // null, a root listing that included the string database would follow that pointer.
  ASSERT_GE(root->mtrc_stdb_reg_ext.read_size, 4u);
  ASSERT_NE(root->mtrc_stdb_reg_ext.string_db_data, nullptr);
  const std::string text = CapturePrint([&](FILE *f) { reg_access_hca_reg_access_hca_Nodes_dump(root.get(), f); });
  // The same number of views as with a zeroed root, so what the memory holds does not change which
  // blocks are printed.
  EXPECT_EQ(RootLabels(text).size(), 41u);
  EXPECT_NE(text.find("data_063            : 0xffffffff\n"), std::string::npos);
}

}  // namespace adapter_register_layouts_test
