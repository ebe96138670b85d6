// The capability, HART-group, HART-partition and HART-performance register layouts:
// member types, golden images and exact listings.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/reg_access_hca_layouts.h"

namespace zva_layouts_test {

using Bytes = std::vector<uint8_t>;

// Member order and types are shared with the register wrappers and the tool.
static_assert(std::is_same_v<decltype(reg_access_hca_nic_cap_ext_reg_ext::cap_group), uint16_t>);
// Twenty-eight words of four bytes fill bytes 16 to 127 of the 128-byte image, so a change to this
// count has to agree with the size checked below.
static_assert(std::is_same_v<decltype(reg_access_hca_nic_cap_ext_reg_ext::cap_data), uint32_t[28]>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_group_reg_ext::hart_group_id), uint16_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_group_reg_ext::operation), uint8_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_group_reg_ext::modify_field_select), uint32_t>);
// The name is held as four 32-bit words and not as characters, which is why the listing test below
// expects four hex lines for it and no quoted text.
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_group_reg_ext::hart_group_name), uint32_t[4]>);
// Thirty-two words give 1024 mask bits and take up bytes 64 to 191 of the image.
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_group_reg_ext::member_mask), uint32_t[32]>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_partition_reg_ext::max_num_hart_group), uint16_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_partition_reg_ext::num_vhca_id), uint8_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_hart_partition_reg_ext::vhca_id), uint16_t[256]>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_perf_ctrl_reg_ext::count_state), uint8_t>);
static_assert(std::is_same_v<decltype(reg_access_hca_nic_zva_perf_reg_ext::address), uint64_t>);
// Member order differs from image order: operation is packed into byte 0, ahead of the id in bytes
// 2 and 3, yet the id is declared first. Positional initialisers depend on the declared order, so
// sorting the members by image offset would break them.
static_assert(offsetof(reg_access_hca_nic_zva_hart_group_reg_ext, hart_group_id) <
              offsetof(reg_access_hca_nic_zva_hart_group_reg_ext, operation));
// The same reversal occurs here, since num_vhca_id is packed into byte 9 and max_num_hart_group
// into bytes 10 and 11.
static_assert(offsetof(reg_access_hca_nic_zva_hart_partition_reg_ext, max_num_hart_group) <
              offsetof(reg_access_hca_nic_zva_hart_partition_reg_ext, num_vhca_id));

// These are whole register sizes, reserved tails included. In the partition register, for example,
// the last vhca_id ends at byte 703, but a buffer handed to pack or unpack still needs 768 bytes.
TEST(ZvaLayouts, Sizes) {
  EXPECT_EQ(reg_access_hca_nic_cap_ext_reg_ext_size(), 128u);
  EXPECT_EQ(reg_access_hca_nic_zva_hart_group_reg_ext_size(), 256u);
  EXPECT_EQ(reg_access_hca_nic_zva_hart_partition_reg_ext_size(), 768u);
  EXPECT_EQ(reg_access_hca_nic_zva_perf_ctrl_reg_ext_size(), 64u);
  EXPECT_EQ(reg_access_hca_nic_zva_perf_reg_ext_size(), 64u);
}

// The same structure is packed over zeros and then over ones. The first image shows where each
// value lands, and the second shows which bits pack leaves alone, which a zero buffer cannot
// reveal.
TEST(ZvaLayouts, HartGroupGoldenImages) {
  reg_access_hca_nic_zva_hart_group_reg_ext group{};
  group.hart_group_id = 5;
  group.operation = 2;
  group.member_mask[0] = 12;  // HARTs 2 and 3

  Bytes zero(256, 0x00);
  reg_access_hca_nic_zva_hart_group_reg_ext_pack(&group, zero.data());
  Bytes expected(256, 0x00);
  // Bits are counted from the top of the byte: bit 0 is reserved and operation fills the next
  // three, so 2 gives 0 010 0000, which is 0x20.
  expected[0] = 0x20;
  expected[2] = 0x00;
  expected[3] = 0x05;
  // Words are stored big-endian. member_mask[0] covers bytes 64 to 67, so its low byte, 12 or
  // 0x0C, is the last of the four.
  expected[67] = 0x0C;
  EXPECT_EQ(zero, expected);

  // into ones: reserved bits stay, named bits take the structure's values
  Bytes ones(256, 0xFF);
  reg_access_hca_nic_zva_hart_group_reg_ext_pack(&group, ones.data());
  // Starting from all ones leaves 0xFF expected in byte 1, bytes 8 to 15, bytes 32 to 63 and
  // everything from 192 on, because no field covers them.
  Bytes expected_ones(256, 0xFF);
  expected_ones[0] = 0xAF;  // 1 010 1111: operation in bits 1 to 3 only
  expected_ones[2] = 0x00;
  expected_ones[3] = 0x05;
  for (int i = 4; i < 8; i++) expected_ones[i] = 0x00;     // modify_field_select
  for (int i = 16; i < 32; i++) expected_ones[i] = 0x00;   // hart_group_name
  for (int i = 64; i < 192; i++) expected_ones[i] = 0x00;  // member_mask
  expected_ones[67] = 0x0C;
  EXPECT_EQ(ones, expected_ones);

  // Unpacking the image with ones in its reserved bits proves that they are masked off: byte 0 is
  // 0xAF, yet operation must read as 2. The zero in member_mask[31] also guards the array's end,
  // since the next word, at byte 192, is all ones.
  reg_access_hca_nic_zva_hart_group_reg_ext back{};
  reg_access_hca_nic_zva_hart_group_reg_ext_unpack(&back, ones.data());
  EXPECT_EQ(back.hart_group_id, 5);
  EXPECT_EQ(back.operation, 2);
  EXPECT_EQ(back.member_mask[0], 12u);
  EXPECT_EQ(back.member_mask[31], 0u);
}

// Values are placed in the first and last elements of the arrays, so a wrong base offset or stride
// moves a byte that the whole-image comparison will notice.
TEST(ZvaLayouts, HartPartitionGoldenImage) {
  reg_access_hca_nic_zva_hart_partition_reg_ext partition{};
  partition.hart_partition_id = 0x0A0B;
  partition.operation = 1;
  partition.modify_field_select = 4;
  // This count does not limit the array: it says 3, yet vhca_id[255] is set below and must still
  // be packed.
  partition.num_vhca_id = 3;
  partition.max_num_hart_group = 2;
  partition.member_mask[31] = 0x80000001u;
  partition.vhca_id[1] = 0x0102;
  partition.vhca_id[255] = 0xFFEE;

  Bytes image(768, 0x00);
  reg_access_hca_nic_zva_hart_partition_reg_ext_pack(&partition, image.data());
  Bytes expected(768, 0x00);
  expected[0] = 0x10;
  expected[2] = 0x0A;
  expected[3] = 0x0B;
  expected[7] = 0x04;
  expected[9] = 0x03;
  expected[10] = 0x00;
  expected[11] = 0x02;
  // member_mask[31] starts at 64 + 31 * 4 = 188. Its top and bottom bits are set, so 0x80 comes
  // first and 0x01 last, at byte 191.
  expected[188] = 0x80;
  expected[191] = 0x01;
  // Each vhca_id takes two big-endian bytes from 192 on, without swapping neighbours inside a
  // 32-bit word: element 1 is at 192 + 2 = 194 and element 255 at 192 + 510 = 702.
  expected[194] = 0x01;
  expected[195] = 0x02;
  expected[702] = 0xFF;
  expected[703] = 0xEE;
  EXPECT_EQ(image, expected);

  reg_access_hca_nic_zva_hart_partition_reg_ext back{};
  reg_access_hca_nic_zva_hart_partition_reg_ext_unpack(&back, image.data());
  EXPECT_EQ(back.hart_partition_id, 0x0A0B);
  EXPECT_EQ(back.operation, 1);
  EXPECT_EQ(back.modify_field_select, 4u);
  EXPECT_EQ(back.num_vhca_id, 3);
  EXPECT_EQ(back.max_num_hart_group, 2);
  EXPECT_EQ(back.member_mask[31], 0x80000001u);
  EXPECT_EQ(back.vhca_id[0], 0);
  EXPECT_EQ(back.vhca_id[1], 0x0102);
  EXPECT_EQ(back.vhca_id[255], 0xFFEE);
}

TEST(ZvaLayouts, CapabilityUnpackAndPack) {
  Bytes image(128, 0x00);
  image[0] = 0x00;
  image[1] = 0x01;
  // Three big-endian words for cap_data[0] to cap_data[2], copied to byte 16, where the array
  // begins.
  const uint8_t words[] = {0x00, 0x40, 0x00, 0x08, 0x00, 0x10, 0x00, 0x04, 0x00, 0x20, 0x00, 0x00};
  std::memcpy(&image[16], words, sizeof words);
  // The last word starts at 16 + 27 * 4 = 124. Setting only its first byte makes it read back as
  // 0xA5000000, which checks both the offset and the byte order.
  image[124] = 0xA5;  // cap_data[27]

  reg_access_hca_nic_cap_ext_reg_ext cap{};
  reg_access_hca_nic_cap_ext_reg_ext_unpack(&cap, image.data());
  EXPECT_EQ(cap.cap_group, 1);
  EXPECT_EQ(cap.cap_data[0], 0x00400008u);  // 64 HARTs, 8 groups
  EXPECT_EQ(cap.cap_data[0] >> 16, 64u);
  EXPECT_EQ(cap.cap_data[0] & 0xFFFF, 8u);
  EXPECT_EQ(cap.cap_data[1], 0x00100004u);
  // The upper half is masked to nine bits after the shift: 0x00200000 >> 16 is 0x20.
  EXPECT_EQ((cap.cap_data[2] >> 16) & 0x1FF, 0x20u);
  EXPECT_EQ(cap.cap_data[27], 0xA5000000u);

  // Packing goes into ones so that the reserved bytes can be told apart from fields that happen to
  // be zero.
  Bytes packed(128, 0xFF);
  reg_access_hca_nic_cap_ext_reg_ext_pack(&cap, packed.data());
  Bytes expected = image;
  for (int i = 2; i < 16; i++) expected[i] = 0xFF;  // reserved bytes untouched
  EXPECT_EQ(packed, expected);
}

// Nearly every byte of the input differs from the others, so a swapped field or a reversed byte
// order changes the image.
TEST(ZvaLayouts, PerformanceGoldenImages) {
  reg_access_hca_nic_zva_perf_reg_ext perf{};
  perf.zva_process_num = 0x11223344;
  perf.zva_timer_frequency = 0x55667788;
  perf.mkey = 0x99AABBCC;
  perf.size = 0xDDEEFF00;
  perf.address = 0x0102030405060708ull;
  Bytes image(64, 0x00);
  reg_access_hca_nic_zva_perf_reg_ext_pack(&perf, image.data());
  // Only the first 32 bytes are spelled out. Bytes 8 to 15 are a gap between the timer frequency
  // and mkey, and address is a single big-endian 64-bit value at 24. The resize below appends the
  // zero tail.
  Bytes expected = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0, 0, 0, 0, 0, 0, 0, 0,
                    0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  expected.resize(64, 0x00);
  EXPECT_EQ(image, expected);

  reg_access_hca_nic_zva_perf_ctrl_reg_ext ctrl{};
  ctrl.zva_process_handle = 0xCAFEF00D;
  ctrl.count_state = 0x7;  // wider than its 2 bits: only the low bits are stored
  Bytes ctrl_image(64, 0xFF);
  reg_access_hca_nic_zva_perf_ctrl_reg_ext_pack(&ctrl, ctrl_image.data());
  EXPECT_EQ((Bytes{ctrl_image.begin(), ctrl_image.begin() + 8}),
            (Bytes{0xCA, 0xFE, 0xF0, 0x0D, 0xFF, 0xFF, 0xFF, 0xFF}));
  // count_state sits in the top two bits of byte 4, so 0x80, or 10 000000, must unpack as 2.
  ctrl_image[4] = 0x80;
  reg_access_hca_nic_zva_perf_ctrl_reg_ext back{};
  reg_access_hca_nic_zva_perf_ctrl_reg_ext_unpack(&back, ctrl_image.data());
  EXPECT_EQ(back.count_state, 2);
}

// Builds the expected lines of an array member. The format must take an int index and then an
// unsigned value. Elements beyond the given values print as 0, so {0, 0x0102} with a count of 256
// gives 0x0, 0x102 and then 254 lines of 0x0, and {} gives all zeros.
std::string Lines(const char *format, int count, const std::vector<uint32_t> &values) {
  std::string text;
  char line[128];
  for (int i = 0; i < count; i++) {
    // The size is cast to int to compare like with like, and the bound is checked before values[i]
    // is read. Text longer than 127 characters would be cut, losing its newline.
    std::snprintf(line, sizeof line, format, i, i < static_cast<int>(values.size()) ? values[i] : 0u);
    text += line;
  }
  return text;
}

TEST(ZvaLayouts, CapabilityListing) {
  reg_access_hca_nic_cap_ext_reg_ext cap{};
  cap.cap_group = 1;
  cap.cap_data[0] = 0x00400008;
  // The comparison is exact, spacing included. %03d takes four characters in the format but prints
  // three, so the colon of an array line stands one column left of the colon of a scalar line.
  const std::string expected = "======== reg_access_hca_nic_cap_ext_reg_ext ========\n"
                               "cap_group            : ZVA_CAP (0x1)\n" +
                               Lines("cap_data_%03d        : 0x%08x\n", 28, {0x00400008});
  EXPECT_EQ(CapturePrint([&](FILE *f) { reg_access_hca_nic_cap_ext_reg_ext_dump(&cap, f); }),
            expected);

  // A value without a name must still show its number.
  cap.cap_group = 2;
  const std::string text =
      CapturePrint([&](FILE *f) { reg_access_hca_nic_cap_ext_reg_ext_print(&cap, f, 0); });
  EXPECT_NE(text.find("cap_group            : unknown (0x2)\n"), std::string::npos);
}

TEST(ZvaLayouts, HartGroupListing) {
  reg_access_hca_nic_zva_hart_group_reg_ext group{};
  group.hart_group_id = 5;
  // The number still fits the three-bit field, so it is a value that a real image could deliver.
  group.operation = 5;  // no name
  group.modify_field_select = 1;
  group.hart_group_name[0] = 0x67727031;
  group.member_mask[0] = 12;
  const std::string expected = "======== reg_access_hca_nic_zva_hart_group_reg_ext ========\n"
                               "hart_group_id        : 0x5\n"
                               "operation            : unknown (0x5)\n"
                               "modify_field_select  : member_mask (0x00000001)\n" +
                               Lines("hart_group_name_%03d : 0x%08x\n", 4, {0x67727031}) +
                               Lines("member_mask_%03d     : 0x%08x\n", 32, {12});
  EXPECT_EQ(CapturePrint([&](FILE *f) { reg_access_hca_nic_zva_hart_group_reg_ext_dump(&group, f); }),
            expected);
}

TEST(ZvaLayouts, HartPartitionListingIndented) {
  reg_access_hca_nic_zva_hart_partition_reg_ext partition{};
  partition.hart_partition_id = 7;
  partition.operation = 0;
  partition.modify_field_select = 4;
  partition.max_num_hart_group = 2;
  partition.num_vhca_id = 3;
  partition.vhca_id[1] = 0x0102;
  // Lines follow member order, not image order, so max_num_hart_group comes before num_vhca_id.
  // All 256 vhca_id lines are expected although num_vhca_id is 3.
  std::string expected = "======== reg_access_hca_nic_zva_hart_partition_reg_ext ========\n"
                         "hart_partition_id    : 0x7\n"
                         "operation            : CRETAE (0x0)\n"
                         "modify_field_select  : num_vhca_id_and_vhca_id (0x00000004)\n"
                         "max_num_hart_group   : 0x2\n"
                         "num_vhca_id          : 0x3\n" +
                         Lines("member_mask_%03d     : 0x%08x\n", 32, {}) +
                         Lines("vhca_id_%03d         : 0x%x\n", 256, {0, 0x0102});
  // at level 1 every line, the header included, starts with one tab
  std::string indented;
  // Copies one line at a time, newline included, behind a tab. Every line of expected must end in
  // a newline: otherwise find returns npos, end + 1 wraps to 0 and the loop starts over without
  // end.
  size_t begin = 0;
  while (begin < expected.size()) {
    size_t end = expected.find('\n', begin);
    indented += "\t" + expected.substr(begin, end + 1 - begin);
    begin = end + 1;
  }
  EXPECT_EQ(CapturePrint([&](FILE *f) {
              reg_access_hca_nic_zva_hart_partition_reg_ext_print(&partition, f, 1);
            }),
            indented);

  partition.operation = 2;
  partition.modify_field_select = 2;
  const std::string text = CapturePrint(
      [&](FILE *f) { reg_access_hca_nic_zva_hart_partition_reg_ext_dump(&partition, f); });
  // The two lines are searched for as one string, so they must also be adjacent and in this order.
  EXPECT_NE(text.find("operation            : DESTROY (0x2)\n"
                      "modify_field_select  : max_num_hart_group (0x00000002)\n"),
            std::string::npos);
}

// Full-width fields are padded with zeros to eight digits, or sixteen for the 64-bit address,
// while the narrow count_state is printed without padding.
TEST(ZvaLayouts, PerformanceListings) {
  reg_access_hca_nic_zva_perf_ctrl_reg_ext ctrl{};
  ctrl.zva_process_handle = 0x1234;
  ctrl.count_state = 1;
  EXPECT_EQ(CapturePrint([&](FILE *f) { reg_access_hca_nic_zva_perf_ctrl_reg_ext_dump(&ctrl, f); }),
            "======== reg_access_hca_nic_zva_perf_ctrl_reg_ext ========\n"
            "zva_process_handle   : 0x00001234\n"
            "count_state          : 0x1\n");

  reg_access_hca_nic_zva_perf_reg_ext perf{};
  perf.zva_process_num = 3;
  // Decimal 1000000 is 0xf4240, and the listing shows it in lower-case hex as 0x000f4240.
  perf.zva_timer_frequency = 1000000;
  perf.mkey = 0xABC;
  perf.size = 4096;
  perf.address = 0x00007F0012345678ull;
  EXPECT_EQ(CapturePrint([&](FILE *f) { reg_access_hca_nic_zva_perf_reg_ext_dump(&perf, f); }),
            "======== reg_access_hca_nic_zva_perf_reg_ext ========\n"
            "zva_process_num      : 0x00000003\n"
            "zva_timer_frequency  : 0x000f4240\n"
            "mkey                 : 0x00000abc\n"
            "size                 : 0x00001000\n"
            "address              : 0x00007f0012345678\n");
}

}  // namespace zva_layouts_test
