// The bit-packing runtime: bit and integer transfer, array addresses, database offsets,
// little-endian forms, database look-ups and printing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/lyx_to_c_utils.h"

namespace lyx_runtime_test {

using Bytes = std::vector<uint8_t>;

TEST(LyxRuntimeBits, ThreeBitFieldAtDatabasePositionDword0Bit28) {
  Bytes zero(4, 0x00);
  lyx2c_push_to_buf(zero.data(), 28, 3, 5);
  EXPECT_EQ(zero, (Bytes{0x50, 0, 0, 0}));

  Bytes ones(4, 0xFF);
  lyx2c_push_bits_to_buff(ones.data(), 1, 3, 5);
  EXPECT_EQ(ones, (Bytes{0xDF, 0xFF, 0xFF, 0xFF}));  // 1 101 1111: the other bits kept
  EXPECT_EQ(lyx2c_pop_bits_from_buff(ones.data(), 1, 3), 5u);
  EXPECT_EQ(lyx2c_pop_from_buf(ones.data(), 28, 3), 5u);
}

TEST(LyxRuntimeBits, TableOfWritesAndReads) {
  struct Case {
    uint32_t address, width, value;
    Bytes expected;  // image after writing into 4 zero bytes
    uint32_t read_back;
  };
  const Case cases[] = {
      {16, 16, 0x1234, {0x00, 0x00, 0x12, 0x34}, 0x1234},
      {0, 32, 0xCAFEBABE, {0xCA, 0xFE, 0xBA, 0xBE}, 0xCAFEBABE},
      {5, 7, 0x7F, {0x07, 0xF0, 0x00, 0x00}, 0x7F},  // across a byte boundary
      {4, 4, 0x1F, {0x0F, 0x00, 0x00, 0x00}, 0xF},   // bits above the width dropped
      {31, 1, 1, {0x00, 0x00, 0x00, 0x01}, 1},
      {8, 0, 0xFF, {0x00, 0x00, 0x00, 0x00}, 0},  // width 0 moves nothing
      {3, 24, 0xABCDEF, {0x15, 0x79, 0xBD, 0xE0}, 0xABCDEF},
  };
  for (const Case &c : cases) {
    Bytes image(4, 0x00);
    lyx2c_push_bits_to_buff(image.data(), c.address, c.width, c.value);
    EXPECT_EQ(image, c.expected) << "address " << c.address << " width " << c.width;
    EXPECT_EQ(lyx2c_pop_bits_from_buff(image.data(), c.address, c.width), c.read_back);
  }
}

TEST(LyxRuntimeIntegers, BigEndianWholeBytes) {
  Bytes image(12, 0xEE);
  lyx2c_push_integer_to_buff(image.data(), 0, 8, 0x0102030405060708ull);
  lyx2c_push_integer_to_buff(image.data(), 64, 4, 0x0102030405060708ull);
  EXPECT_EQ(image, (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8}));
  EXPECT_EQ(lyx2c_pop_integer_from_buff(image.data(), 0, 8), 0x0102030405060708ull);
  EXPECT_EQ(lyx2c_pop_integer_from_buff(image.data(), 64, 4), 0x05060708ull);

  // sizes 1 to 8 bytes; the low three bits of the address are ignored; 0 moves nothing
  Bytes small(4, 0x00);
  lyx2c_push_integer_to_buff(small.data(), 13, 2, 0xA1B2);
  lyx2c_push_integer_to_buff(small.data(), 24, 0, 0xFF);
  EXPECT_EQ(small, (Bytes{0x00, 0xA1, 0xB2, 0x00}));
  EXPECT_EQ(lyx2c_pop_integer_from_buff(small.data(), 8, 3), 0xA1B200ull);
  EXPECT_EQ(lyx2c_pop_integer_from_buff(small.data(), 8, 0), 0ull);
}

TEST(LyxRuntimeArrays, ElementAddresses) {
  struct Case {
    uint32_t start, element_bits, parent_bits;
    int big_endian;
    std::vector<uint32_t> addresses;  // of elements 0, 1, 2, ...
  };
  const Case cases[] = {
      // 32-bit elements from database offset 128: bytes 16 + 4i
      {128, 32, 1024, 1, {128, 160, 192, 224}},
      // 16-bit elements whose element 0 has database offset 1552: bytes 192 + 2i
      {1552, 16, 6144, 1, {1536, 1552, 1568, 1584, 1600}},
      // 8-bit elements from database offset 24: byte i, running on into later words
      {24, 8, 2560, 1, {0, 8, 16, 24, 32, 40, 48, 56, 64}},
      // 3-bit elements whose element 0 is not at the top of its word (bits 11:9)
      {137, 3, 256, 1, {148, 151, 154, 157}},
      // elements wider than a word: start + size * index
      {64, 64, 512, 1, {64, 128, 192}},
      {96, 128, 1024, 1, {96, 224}},
      // a parent of fewer than 32 bits: the parent's width replaces the word's
      {16, 8, 24, 1, {0, 8, 16}},
      {8, 8, 16, 1, {0, 8}},
      {24, 8, 24, 1, {4294967288u}},  // formula taken as it stands: wraps below zero
      // without the big-endian flag the offset grows with the index
      {0, 8, 32, 0, {24, 16, 8, 0}},
  };
  for (const Case &c : cases) {
    for (size_t i = 0; i < c.addresses.size(); i++) {
      EXPECT_EQ(lyx2c_calc_array_field_address(c.start, c.element_bits, static_cast<int>(i),
                                               c.parent_bits, c.big_endian),
                c.addresses[i])
          << "start " << c.start << " size " << c.element_bits << " index " << i
          << " parent " << c.parent_bits;
    }
  }
}

TEST(LyxRuntimeArraysDeathTest, WideElementNotWholeDwordsStops) {
  EXPECT_DEATH(lyx2c_calc_array_field_address(0, 40, 1, 1024, 1),
               "!\\(arr_elemnt_size % 32\\)");
}

TEST(LyxRuntimeDatabaseOffsets, WideFieldsUseTheOffsetItself) {
  Bytes image(16, 0x00);
  lyx2c_push_to_buf(image.data(), 64, 64, 0x1122334455667788ull);
  EXPECT_EQ(image, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(lyx2c_pop_from_buf(image.data(), 64, 64), 0x1122334455667788ull);

  Bytes word(4, 0x00);
  lyx2c_push_to_buf(word.data(), 16, 16, 0xBEEF);  // bits 31:16 of dword 0
  EXPECT_EQ(word, (Bytes{0xBE, 0xEF, 0x00, 0x00}));
  EXPECT_EQ(lyx2c_pop_from_buf(word.data(), 16, 16), 0xBEEFull);
}

TEST(LyxRuntimeLittleEndian, BytesAndBitFields) {
  Bytes image(4, 0x00);
  lyx2c_push_integer_to_buff_le(image.data(), 0, 4, 0x11223344);
  EXPECT_EQ(image, (Bytes{0x44, 0x33, 0x22, 0x11}));
  EXPECT_EQ(lyx2c_pop_integer_from_buff_le(image.data(), 0, 4), 0x11223344ull);

  Bytes bits16(4, 0x00);
  lyx2c_push_bits_to_buff_le(bits16.data(), 8, 16, 0x1234);
  EXPECT_EQ(bits16, (Bytes{0x00, 0x34, 0x12, 0x00}));  // least significant byte lowest
  EXPECT_EQ(lyx2c_pop_bits_from_buff_le(bits16.data(), 8, 16), 0x1234u);

  // 12 bits: the last byte takes the top 4 bits below the start offset, the first the rest
  Bytes bits12(2, 0x00);
  lyx2c_push_bits_to_buff_le(bits12.data(), 0, 12, 0xABC);
  EXPECT_EQ(bits12, (Bytes{0xBC, 0xA0}));
  EXPECT_EQ(lyx2c_pop_bits_from_buff_le(bits12.data(), 0, 12), 0xABCu);

  Bytes by_offset(4, 0x00);
  lyx2c_push_to_buf_le(by_offset.data(), 0, 32, 0xA1B2C3D4);
  EXPECT_EQ(by_offset, (Bytes{0xD4, 0xC3, 0xB2, 0xA1}));
  EXPECT_EQ(lyx2c_pop_from_buf_le(by_offset.data(), 0, 32), 0xA1B2C3D4ull);
}

TEST(LyxRuntimeDatabase, LookUpsByName) {
  const lyx2c_enum enums[] = {{0, "CRETAE"}, {2, "DESTROY"}, {2, "LATER"}};
  const lyx2c_attr field_attrs[] = {{"size", "0x3"}, {"size", "second"}};
  const lyx2c_field fields[] = {
      {"operation", 3, enums, 2, field_attrs},
      {"id", 0, nullptr, 0, nullptr},
  };
  const lyx2c_attr node_attrs[] = {{"register", "0xC012"}};
  const lyx2c_node nodes[] = {{"hart_group", 1, node_attrs, 2, fields}};
  const lyx2c_db db = {1, nodes};

  const lyx2c_node *node = lyx2c_db_find_node(&db, "hart_group");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(lyx2c_db_find_node(&db, "hart_partition"), nullptr);
  EXPECT_STREQ(lyx2c_db_get_node_attr(node, "register"), "0xC012");
  EXPECT_EQ(lyx2c_db_get_node_attr(node, "missing"), nullptr);

  const lyx2c_field *field = lyx2c_db_find_field(node, "operation");
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(lyx2c_db_find_field(node, "nothing"), nullptr);
  EXPECT_STREQ(lyx2c_db_get_field_attr(field, "size"), "0x3");  // first match wins
  EXPECT_STREQ(lyx2c_db_get_field_enum_name(field, 2), "DESTROY");
  EXPECT_STREQ(lyx2c_db_get_field_enum_name(field, 7), "Unknown Enum Value");
  EXPECT_EQ(lyx2c_db_get_field_enum_val(field, "CRETAE"), 0);
  EXPECT_EQ(lyx2c_db_get_field_enum_val(field, "MODIFY"), -1);
}

TEST(LyxRuntimePrinting, IndentationAndRawDump) {
  EXPECT_EQ(CapturePrint([](FILE *f) { lyx2c_add_indentation(f, 0); }), "");
  EXPECT_EQ(CapturePrint([](FILE *f) { lyx2c_add_indentation(f, 3); }), "\t\t\t");
  EXPECT_EQ(CapturePrint([](FILE *f) { lyx2c_add_indentation(f, -2); }), "");

  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0xAB, 0xFF};
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyx2c_print_raw(f, bytes, 5); }),
            "\n0x00000000:  0x01 0x02 0x03 0xab\n0x00000004:  0xff\n");
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyx2c_print_raw(f, bytes, 0); }), "\n");
}

}  // namespace lyx_runtime_test
