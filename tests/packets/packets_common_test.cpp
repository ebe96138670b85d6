// Bit-copy helpers of the packet module.

#include "packets/packets_common.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

TEST(PacketBits, FieldsAreMostSignificantBitFirstAndKeepNeighbours) {
  std::array<uint8_t, 8> image{};
  push_to_buff(image.data(), 1, 3, 5);
  EXPECT_EQ(image[0], 0x50);

  image.fill(0xFF);
  push_to_buff(image.data(), 1, 3, 5);
  EXPECT_EQ(image[0], 0xDF);  // 1 101 1111: only bits 1 to 3 change
  EXPECT_EQ(pop_from_buff(image.data(), 1, 3), 5u);

  image.fill(0);
  push_to_buff(image.data(), 16, 16, 0x1234);
  EXPECT_EQ(image[2], 0x12);
  EXPECT_EQ(image[3], 0x34);

  // Only the low `width` bits of the value are written.
  image.fill(0);
  push_to_buff(image.data(), 8, 4, 0xFFFFFFF3u);
  EXPECT_EQ(image[1], 0x30);
  EXPECT_EQ(image[0], 0x00);
}

TEST(PacketBits, UnalignedFieldsOfEveryWidthRoundTrip) {
  for (uint32_t width = 1; width <= 32; ++width) {
    for (uint32_t address : {0u, 3u, 7u, 13u}) {
      SCOPED_TRACE(std::to_string(width) + " bits at " + std::to_string(address));
      std::array<uint8_t, 8> image;
      image.fill(0xA5);
      const std::array<uint8_t, 8> before = image;
      const uint32_t value = 0x9E3779B9u >> (32 - width);
      push_to_buff(image.data(), address, width, value);
      EXPECT_EQ(pop_from_buff(image.data(), address, width), value);

      // Clearing the field again restores every bit outside it.
      push_to_buff(image.data(), address, width, pop_from_buff(before.data(), address, width));
      EXPECT_EQ(image, before);
    }
  }
}

TEST(PacketBits, WidthsOutsideOneToThirtyTwoTouchNothing) {
  std::array<uint8_t, 8> image;
  image.fill(0x5A);
  push_to_buff(image.data(), 4, 0, 0xFFFFFFFFu);
  push_to_buff(image.data(), 4, 33, 0xFFFFFFFFu);
  std::array<uint8_t, 8> expected;
  expected.fill(0x5A);
  EXPECT_EQ(image, expected);
  EXPECT_EQ(pop_from_buff(image.data(), 4, 0), 0u);
  EXPECT_EQ(pop_from_buff(image.data(), 4, 33), 0u);
}

TEST(PacketBits, WholeWordsAreBigEndianAndQuadWordsHostOrder) {
  std::array<uint8_t, 16> image{};
  push_to_buff_32(image.data(), 32, 0x01020304u);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 4, image.begin() + 8),
            (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(pop_from_buff_32(image.data(), 32), 0x01020304u);
  // The address is taken in whole bytes.
  EXPECT_EQ(pop_from_buff_32(image.data(), 39), 0x01020304u);

  image.fill(0);
  push_to_buff_64(image.data(), 64, 0x0807060504030201ull);
  EXPECT_EQ(std::vector<uint8_t>(image.begin() + 8, image.end()),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));  // little-endian host
  EXPECT_EQ(pop_from_buff_64(image.data(), 64), 0x0807060504030201ull);
}

TEST(PacketBits, ArrayElementAddresses) {
  struct Case {
    uint32_t start, element_bits, parent_bits;
    int big_endian;
    uint32_t index, expected;
  };
  const Case cases[] = {
      // 32-bit elements from database offset 128 stand in consecutive dwords from byte 16.
      {128, 32, 4096, 1, 0, 128},
      {128, 32, 4096, 1, 1, 160},
      {128, 32, 4096, 1, 5, 288},
      // 16-bit elements from offset 1552: bytes 192, 194, 196, 198.
      {1552, 16, 4096, 1, 0, 1536},
      {1552, 16, 4096, 1, 1, 1552},
      {1552, 16, 4096, 1, 2, 1568},
      {1552, 16, 4096, 1, 3, 1584},
      // 8-bit elements from offset 24 stand at byte i, also past the first dword.
      {24, 8, 4096, 1, 0, 0},
      {24, 8, 4096, 1, 3, 24},
      {24, 8, 4096, 1, 4, 32},
      {24, 8, 4096, 1, 7, 56},
      // A parent narrower than a dword narrows the conversion.
      {8, 8, 16, 1, 0, 0},
      {8, 8, 16, 1, 1, 8},
      // Without the big-endian flag the database offset counts upward.
      {0, 8, 4096, 0, 1, 16},
      // Elements wider than a dword stand at start + index * bits.
      {64, 64, 4096, 1, 3, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + "/" + std::to_string(c.element_bits) + "[" +
                 std::to_string(c.index) + "]");
    EXPECT_EQ(calc_array_field_offset(c.start, c.element_bits, c.index, c.parent_bits,
                                      c.big_endian),
              c.expected);
  }
}

TEST(PacketBits, MisalignedWideElementWarnsButKeepsItsAddress) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(calc_array_field_offset(64, 48, 2, 4096, 1), 160u);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "\n-W- Array field size is not 32 bit aligned.\n");

  testing::internal::CaptureStderr();
  calc_array_field_offset(64, 64, 2, 4096, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
