// Bytes and listings of the test databases: one layout per generator feature.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/tools_layouts/print_capture.h"
#include "tools_layouts/lyxlast_layouts.h"
#include "tools_layouts/lyxtest_layouts.h"

namespace generated_features_test {

using Bytes = std::vector<uint8_t>;

// Clears the whole object, padding and all union members included. Tests that write one union
// member and read another depend on this, as does the stream test, which relies on its data
// pointer starting out null. T must be a plain type that may be overwritten bytewise.
template <typename T>
T Zeroed() {
  T value;
  std::memset(static_cast<void *>(&value), 0, sizeof value);
  return value;
}

static_assert(std::is_same_v<decltype(lyxtest_scalars::flag), uint8_t>);
static_assert(std::is_same_v<decltype(lyxtest_scalars::wide), uint32_t>);  // 24 bits
static_assert(std::is_same_v<decltype(lyxtest_scalars::big), uint64_t>);
// Each element gets a byte of its own in memory, although it takes only three bits in the image.
static_assert(std::is_same_v<decltype(lyxtest_scalars::nibbles), uint8_t[4]>);
static_assert(std::is_same_v<decltype(lyxtest_scalars::halves), uint16_t[3]>);
// Sixteen characters of the field plus one place for the terminator that unpack adds.
static_assert(std::is_same_v<decltype(lyxtest_text::psid), char[17]>);
static_assert(std::is_same_v<decltype(lyxtest_outer::jtag), lyxtest_bits_byte[4]>);
static_assert(std::is_same_v<decltype(lyxtest_selected::data), lyxtest_payload>);
// The layout stores only a pointer: the caller supplies the memory before pack or unpack and keeps
// ownership of it.
static_assert(std::is_same_v<decltype(lyxtest_stream::data), uint32_t *>);
static_assert(std::is_union_v<lyxtest_choice>);
static_assert(std::is_union_v<lyxlast_one>);
static_assert(std::is_same_v<decltype(lyxtest_Info_::_lead), uint8_t>);

// Sample shared by the scalar, value-name and union tests. Nearly every byte differs, so a swapped
// or shifted field changes the image; altering a value here means updating the expected bytes and
// the listing too.
lyxtest_scalars SampleScalars() {
  auto s = Zeroed<lyxtest_scalars>();
  s.flag = 1;
  s.three = 5;
  // Mode lies above three and flag in the low byte of word 0: 3 << 4 | 5 << 1 | 1 = 0x3B.
  s.mode = 3;
  s.wide = 0xABCDEF;
  s.word = 0x10;
  // Packed at three bits each with element 0 on top: 001 010 011 100 is 0x29C. Bits 15:12 keep the
  // background, which makes the bytes 0xF2, 0x9C.
  const uint8_t nibbles[] = {1, 2, 3, 4};
  std::memcpy(s.nibbles, nibbles, sizeof nibbles);
  for (int i = 0; i < 6; i++) s.bytes_[i] = static_cast<uint8_t>(0x11 + i);
  s.big = 0x0102030405060708ull;
  s.halves[0] = 0xA1A2;
  s.halves[1] = 0xB1B2;
  s.halves[2] = 0xC1C2;
  s.words[0] = 0xDEADBEEF;
  s.words[1] = 0x01020304;
  s.tail = 0x7E;
  return s;
}

TEST(GeneratedFeatures, ScalarsArraysAnd64BitFields) {
  const lyxtest_scalars s = SampleScalars();
  // Starting from ones shows which bits pack leaves alone; every 0xFF in the expected bytes lies
  // outside the fields.
  Bytes image(48, 0xFF);
  lyxtest_scalars_pack(&s, image.data());
  const Bytes expected = {
      0xAB, 0xCD, 0xEF, 0x3B,  // wide, mode, three, flag
      0x00, 0x00, 0x00, 0x10,  // word
      0xFF, 0xFF, 0xF2, 0x9C,  // nibbles in bits 11:0, elements 1 2 3 4
      0xFF, 0x11, 0x12, 0x13,  // 8-bit array from byte 13, running on
      0x14, 0x15, 0x16, 0xFF,
      0x01, 0x02, 0x03, 0x04,  // 64-bit at 0x14, not a multiple of 8
      0x05, 0x06, 0x07, 0x08,
      0xA1, 0xA2, 0xB1, 0xB2,  // 16-bit array
      0xC1, 0xC2, 0xFF, 0xFF,
      0xDE, 0xAD, 0xBE, 0xEF,  // 32-bit array
      0x01, 0x02, 0x03, 0x04,
      0xFF, 0xFF, 0x7E, 0xFF,  // tail in bits 15:8
  };
  EXPECT_EQ(image, expected);

  // Unpacks the same image, whose unused bits are still ones, so fields that share a word with
  // them come back right only if they are masked.
  auto back = Zeroed<lyxtest_scalars>();
  lyxtest_scalars_unpack(&back, image.data());
  EXPECT_EQ(back.wide, 0xABCDEFu);
  EXPECT_EQ(back.nibbles[3], 4);
  EXPECT_EQ(back.bytes_[5], 0x16);
  EXPECT_EQ(back.big, 0x0102030405060708ull);
  EXPECT_EQ(back.halves[2], 0xC1C2);
  EXPECT_EQ(back.tail, 0x7E);

  // The dump form takes no indent and prints at the left margin. Digits follow the field width:
  // 24-bit wide is unpadded, 32-bit values get eight digits and the 64-bit one sixteen.
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_scalars_dump(&s, f); }),
            "======== lyxtest_scalars ========\n"
            "flag                 : 0x1\n"
            "three                : 0x5\n"
            "mode                 : AUTO (0x3)\n"
            "wide                 : 0xabcdef\n"
            "word                 : SIXTEEN (0x00000010)\n"
            "nibbles_000         : 0x1\n"
            "nibbles_001         : 0x2\n"
            "nibbles_002         : 0x3\n"
            "nibbles_003         : 0x4\n"
            "bytes__000          : 0x11\n"
            "bytes__001          : 0x12\n"
            "bytes__002          : 0x13\n"
            "bytes__003          : 0x14\n"
            "bytes__004          : 0x15\n"
            "bytes__005          : 0x16\n"
            "big                  : 0x0102030405060708\n"
            "halves_000          : 0xa1a2\n"
            "halves_001          : 0xb1b2\n"
            "halves_002          : 0xc1c2\n"
            "words_000           : 0xdeadbeef\n"
            "words_001           : 0x01020304\n"
            "tail                 : 0x7e\n");
}

// Lookup is by equality, with no nearest or range match: 0x11 does not borrow the name of 0x10.
// The numeric value is printed beside unknown, so nothing is lost.
TEST(GeneratedFeatures, ValueNamesMatchExactly) {
  auto s = SampleScalars();
  s.mode = 2;     // between named values
  s.word = 0x11;  // a 32-bit field without a name for this value
  const std::string text = CapturePrint([&](FILE *f) { lyxtest_scalars_print(&s, f, 0); });
  EXPECT_NE(text.find("mode                 : unknown (0x2)\n"), std::string::npos);
  EXPECT_NE(text.find("word                 : unknown (0x00000011)\n"), std::string::npos);
}

TEST(GeneratedFeatures, StringsAreBoundedAndUnindented) {
  auto text = Zeroed<lyxtest_text>();
  text.id = 9;
  // Fills all 17 bytes. The next copy replaces only the first 16, so an X stays in the
  // terminator's place and would appear in the listing if print read one character too far.
  std::memset(text.psid, 'X', sizeof text.psid);  // no terminator anywhere in the member
  std::memcpy(text.psid, "ABCDEFGHIJKLMNOP", 16);
  text.crc = 0xBEEF;
  // never past the field's 16 characters, although the member holds no terminator
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_text_print(&text, f, 2); }),
            "\t\t======== lyxtest_text ========\n"
            "\t\tid                   : 0x9\n"
            "psid                 : \"ABCDEFGHIJKLMNOP\"\n"
            "\t\tcrc                  : 0xbeef\n");

  // The id word comes first, so the characters occupy bytes 4 to 19.
  Bytes image(24, 0x00);
  lyxtest_text_pack(&text, image.data());
  EXPECT_EQ(std::string(image.begin() + 4, image.begin() + 20), "ABCDEFGHIJKLMNOP");
  auto back = Zeroed<lyxtest_text>();
  // With Z in every byte, the string comparison below passes only if unpack itself writes the
  // terminator at index 16.
  std::memset(back.psid, 'Z', sizeof back.psid);
  lyxtest_text_unpack(&back, image.data());
  EXPECT_STREQ(back.psid, "ABCDEFGHIJKLMNOP");

  // pack writes all n characters, those after a terminator included; print stops at it
  std::memcpy(text.psid, "AB\0DEFGHIJKLMNOP", 16);
  // Character 3, the one after the terminator, lands in byte 4 + 3 = 7.
  lyxtest_text_pack(&text, image.data());
  EXPECT_EQ(image[7], 'D');
  const std::string listing = CapturePrint([&](FILE *f) { lyxtest_text_dump(&text, f); });
  EXPECT_NE(listing.find("psid                 : \"AB\"\n"), std::string::npos);
}

// Covers a nested struct, arrays of one-byte and two-byte structs and an array of eight-byte ones.
// Each kind has its own placement within big-endian words, and elements must still follow one
// another in ascending byte order.
TEST(GeneratedFeatures, NestedLayoutsAndSubWordElements) {
  auto outer = Zeroed<lyxtest_outer>();
  outer.hdr = 7;
  outer.inner.a = 0x11223344;
  outer.inner.b = 0x5566;
  // The bits are not adjacent: tms is bit 0, tdi bit 1 and tdo bit 3. All three set give 0x0B, and
  // tdo alone gives 0x08.
  outer.jtag[0] = {1, 1, 1};
  outer.jtag[1] = {0, 0, 1};
  // The second member goes to the top nibble of the 16-bit element and the first to its low byte,
  // so {0x12, 0xA} becomes 0xA0, 0x12.
  outer.pairs[0] = {0x12, 0xA};
  outer.pairs[1] = {0x34, 0x5};
  outer.inners[0] = {1, 2};
  outer.inners[1] = {3, 4};
  Bytes image(40, 0x00);
  lyxtest_outer_pack(&outer, image.data());
  const Bytes expected = {
      0x00,
      0x00,
      0x00,
      0x07,
      0x11,
      0x22,
      0x33,
      0x44,
      0x00,
      0x00,
      0x55,
      0x66,
      0x0B,
      0x08,
      0x00,
      0x00,  // tms|tdi|tdo in the byte's low bits
      0xA0,
      0x12,
      0x50,
      0x34,  // two-byte elements, bit 15 on top
      0x00,
      0x00,
      0x00,
      0x01,
      0x00,
      0x00,
      0x00,
      0x02,  // inners[0]
      0x00,
      0x00,
      0x00,
      0x03,
      0x00,
      0x00,
      0x00,
      0x04,  // inners[1]
      0x00,
      0x00,
      0x00,
      0x00,
  };
  EXPECT_EQ(image, expected);

  // The buffer is a single byte, the full size of this layout. With all its bits set, each flag
  // must still come out as 1, since the sum has to be exactly 3.
  Bytes ones(1, 0xFF);
  auto bits = Zeroed<lyxtest_bits_byte>();
  lyxtest_bits_byte_unpack(&bits, ones.data());
  EXPECT_EQ(bits.tms + bits.tdi + bits.tdo, 3);

  // The comparison stops at the label of the second jtag element, which is why the expected text
  // ends in a lone tab: that is the label's indent. Nested structs print one level deeper than
  // their label.
  const std::string text = CapturePrint([&](FILE *f) { lyxtest_outer_print(&outer, f, 1); });
  EXPECT_EQ(text.substr(0, text.find("jtag_001")),
            "\t======== lyxtest_outer ========\n"
            "\thdr                  : 0x7\n"
            "\tinner:\n"
            "\t\t======== lyxtest_inner ========\n"
            "\t\ta                    : 0x11223344\n"
            "\t\tb                    : 0x5566\n"
            "\tjtag_000:\n"
            "\t\t======== lyxtest_bits_byte ========\n"
            "\t\ttms                  : 0x1\n"
            "\t\ttdi                  : 0x1\n"
            "\t\ttdo                  : 0x1\n"
            "\t");
  EXPECT_NE(text.find("\tinners_001:\n\t\t======== lyxtest_inner ========\n\t\ta                    : 0x00000003\n"),
            std::string::npos);
}

// The image is larger than the nested struct's eight bytes. Bytes 4 and 5 are reserved and keep
// 0xFF, b writes its zeros to bytes 6 and 7, and byte 8 shows that pack stops there.
TEST(GeneratedFeatures, OneMemberAtByteZero) {
  auto wrapper = Zeroed<lyxtest_wrapper>();
  wrapper.core.a = 0xA1A2A3A4;
  Bytes image(64, 0xFF);
  lyxtest_wrapper_pack(&wrapper, image.data());
  EXPECT_EQ((Bytes{image.begin(), image.begin() + 9}),
            (Bytes{0xA1, 0xA2, 0xA3, 0xA4, 0xFF, 0xFF, 0x00, 0x00, 0xFF}));
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_wrapper_dump(&wrapper, f); }),
            "======== lyxtest_wrapper ========\n"
            "core:\n"
            "\t======== lyxtest_inner ========\n"
            "\ta                    : 0xa1a2a3a4\n"
            "\tb                    : 0x0\n");
}

// A union image has room for one member, so pack needs a rule to pick it, while print lists them
// all. The cases take the largest member, then a tie, then an override.
TEST(GeneratedFeatures, UnionsPackTheirRuleMember) {
  // largest member, in a union declared larger than every member
  auto choice = Zeroed<lyxtest_choice>();
  choice.scalars = SampleScalars();
  Bytes image(64, 0xFF);
  lyxtest_choice_pack(&choice, image.data());
  // Packing the member directly gives the reference image. Equality also shows that the last 16 of
  // the union's 64 bytes keep their background, as the scalars fill only 48.
  Bytes direct(64, 0xFF);
  lyxtest_scalars_pack(&choice.scalars, direct.data());
  EXPECT_EQ(image, direct);
  EXPECT_EQ(lyxtest_choice_size(), 64u);
  auto unpacked = Zeroed<lyxtest_choice>();
  lyxtest_choice_unpack(&unpacked, image.data());
  EXPECT_EQ(unpacked.scalars.big, 0x0102030405060708ull);

  // equal sizes: the last member
  auto tie = Zeroed<lyxtest_tie>();
  // Chosen so that the two views give different images. Packed as first, the same memory would
  // yield 0x12, 0x34, 0x00, 0x5A at the start on a little-endian host.
  tie.second.x = 0x5A;
  tie.second.y = 0x1234;
  Bytes tie_image(8, 0x00);
  lyxtest_tie_pack(&tie, tie_image.data());
  EXPECT_EQ(tie_image, (Bytes{0, 0, 0, 0x5A, 0x12, 0x34, 0, 0}));

  // the override packs the first member
  auto forced = Zeroed<lyxtest_forced>();
  // Under the tie rule the second member would be packed, and these values would not come out as
  // 1, 2, 3, 4 in the first word.
  forced.first.a = 0x01020304;
  forced.first.b = 0x0506;
  Bytes forced_image(8, 0x00);
  lyxtest_forced_pack(&forced, forced_image.data());
  EXPECT_EQ(forced_image, (Bytes{1, 2, 3, 4, 0, 0, 5, 6}));

  // print shows every member from the same memory
  const std::string text = CapturePrint([&](FILE *f) { lyxtest_tie_dump(&tie, f); });
  // The value 0x1234005a assumes a little-endian host: x is the lowest byte, a zeroed padding byte
  // follows, and y fills the upper half.
  EXPECT_EQ(text,
            "======== lyxtest_tie ========\n"
            "first:\n"
            "\t======== lyxtest_inner ========\n"
            "\ta                    : 0x1234005a\n"  // the alt view's bytes, read as inner
            "\tb                    : 0x0\n"
            "second:\n"
            "\t======== lyxtest_alt ========\n"
            "\tx                    : 0x5a\n"
            "\ty                    : 0x1234\n");

  // a member marked noprint is left out of the listing only
  auto root = Zeroed<lyxtest_lyxtest>();
  const std::string root_text = CapturePrint([&](FILE *f) { lyxtest_lyxtest_dump(&root, f); });
  EXPECT_NE(root_text.find("choice:\n"), std::string::npos);
  EXPECT_EQ(root_text.find("stream:"), std::string::npos);
}

TEST(GeneratedFeatures, LastMemberRuleAndWordNumberedSubWordLayouts) {
  auto sets = Zeroed<lyxlast_sets>();
  // Written through big, yet expected through mid: y occupies the same memory and reads 0xFFFF.
  // The rest of the 80 bytes must keep 0xEE.
  sets.big.x = 0xFFFFFFFF;
  Bytes image(80, 0xEE);
  lyxlast_sets_pack(&sets, image.data());  // packs mid (40 bytes), though big is larger
  EXPECT_EQ(image, [] {
    Bytes expected(80, 0xEE);
    expected[2] = 0xFF;  // mid.y, bits 15:0 of word 0, read from the shared memory
    expected[3] = 0xFF;
    return expected;
  }());

  auto table = Zeroed<lyxlast_table>();
  table.tree_id = 0x42;
  // Different bases for left and right make a swap visible. Entry i lies at byte 4 + 2 * i with
  // left first, so entry 3 puts 0x13, 0x23 in bytes 10 and 11.
  for (int i = 0; i < 6; i++) {
    table.bin[i].left = static_cast<uint8_t>(0x10 + i);
    table.bin[i].right = static_cast<uint8_t>(0x20 + i);
  }
  Bytes table_image(16, 0x00);
  lyxlast_table_pack(&table, table_image.data());
  EXPECT_EQ(table_image, (Bytes{0, 0, 0, 0x42, 0x10, 0x20, 0x11, 0x21, 0x12, 0x22, 0x13, 0x23,
                                0x14, 0x24, 0x15, 0x25}));

  // three one-byte records in a four-byte image: byte 3 untouched
  auto one = Zeroed<lyxlast_one>();
  one.date.Byte[0].val = 0x20;
  one.date.Byte[1].val = 0x26;
  one.date.Byte[2].val = 0x12;
  Bytes date(4, 0xFF);
  lyxlast_one_pack(&one, date.data());
  EXPECT_EQ(date, (Bytes{0x20, 0x26, 0x12, 0xFF}));

  // the same in a parent of three bytes (the runtime's formula for parents below a word)
  auto small = Zeroed<lyxlast_small3>();
  small.Byte[0].val = 1;
  small.Byte[1].val = 2;
  small.Byte[2].val = 3;
  // One byte longer than the layout, so a write of a whole word would destroy the trailing 0xFF.
  Bytes small_image(4, 0xFF);
  lyxlast_small3_pack(&small, small_image.data());
  EXPECT_EQ(small_image, (Bytes{1, 2, 3, 0xFF}));
  auto small_back = Zeroed<lyxlast_small3>();
  lyxlast_small3_unpack(&small_back, small_image.data());
  EXPECT_EQ(small_back.Byte[2].val, 3);
  const std::string head = "======== lyxlast_small3 ========\nByte_000:\n\t======== lyxlast_Byte ========\n";
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxlast_small3_print(&small, f, 0); }).substr(0, head.size()), head);
}

// The kind field decides which payload view is moved and printed. It takes only the low four bits
// of byte 3, so packing 1 over ones gives 0xF1; count is byte 2 and the payload starts at byte 8.
TEST(GeneratedFeatures, SelectorChoosesThePayload) {
  auto sel = Zeroed<lyxtest_selected>();
  sel.kind = 1;
  sel.count = 2;
  sel.data.inner_view.a = 0x01020304;
  sel.data.inner_view.b = 0x0506;
  Bytes image(16, 0xFF);
  lyxtest_selected_pack(&sel, image.data());
  EXPECT_EQ(image, (Bytes{0xFF, 0xFF, 0x02, 0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4, 0xFF, 0xFF, 5, 6}));
  // The chosen view is listed under its own name, inner_view, and not under the member name data.
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_selected_dump(&sel, f); }),
            "======== lyxtest_selected ========\n"
            "kind                 : INNER (0x1)\n"
            "count                : 0x2\n"
            "inner_view:\n"
            "\t======== lyxtest_inner ========\n"
            "\ta                    : 0x01020304\n"
            "\tb                    : 0x506\n");

  // a value without a variant: no payload moved or printed
  sel.kind = 3;
  Bytes untouched(16, 0xFF);
  lyxtest_selected_pack(&sel, untouched.data());
  EXPECT_EQ((Bytes{untouched.begin() + 8, untouched.end()}), Bytes(8, 0xFF));
  // Keeps the payload for comparison. The image holds 0xFF from byte 8 on, so a payload copied
  // despite the unmatched kind would change a from 0x01020304.
  auto before = sel;
  lyxtest_selected_unpack(&sel, untouched.data());
  EXPECT_EQ(sel.kind, 3);
  EXPECT_EQ(sel.data.inner_view.a, before.data.inner_view.a);
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_selected_dump(&sel, f); }),
            "======== lyxtest_selected ========\n"
            "kind                 : unknown (0x3)\n"
            "count                : 0x2\n");

  // pack selects by the whole member value; unpack by the value it has just read
  sel.kind = 0x15;
  // Kind 0x15 matches no variant, although its low four bits are 5, which selects byte_view. Pack
  // therefore writes 0x05 to byte 3 but leaves byte 8 at zero, where these flags would have given
  // 0x09.
  sel.data.byte_view = {1, 0, 1};
  Bytes wide(16, 0x00);
  lyxtest_selected_pack(&sel, wide.data());
  EXPECT_EQ(wide[3], 0x05);
  EXPECT_EQ(wide[8], 0x00);
  // Supplies the payload by hand. Unpack sees kind 5 in the image, selects byte_view and reads tms
  // from bit 0 and tdo from bit 3.
  wide[8] = 0x09;
  auto back = Zeroed<lyxtest_selected>();
  lyxtest_selected_unpack(&back, wide.data());
  EXPECT_EQ(back.kind, 5);
  EXPECT_EQ(back.data.byte_view.tms, 1);
  EXPECT_EQ(back.data.byte_view.tdo, 1);
}

// The number of words moved is read_size / 4, rounded down and capped at the six that fit after
// the eight-byte header of a 32-byte image.
TEST(GeneratedFeatures, DynamicArrayFollowsItsCount) {
  struct Case {
    uint32_t read_size;
    int words;
  };
  // Values sit on both sides of each limit: 3 bytes make no word, 23 make five, 24 fill the array,
  // and 0xFFFFFF must stop at six.
  const Case cases[] = {{0, 0}, {3, 0}, {5, 1}, {8, 2}, {23, 5}, {24, 6}, {0xFFFFFF, 6}};
  for (const Case &c : cases) {
    uint32_t words[6] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    auto stream = Zeroed<lyxtest_stream>();
    stream.read_size = c.read_size;
    stream.data = words;
    Bytes image(32, 0xFF);
    lyxtest_stream_pack(&stream, image.data());
    for (int i = 0; i < 6; i++) {
      const uint8_t expected = i < c.words ? static_cast<uint8_t>(0x10 + i) : 0xFF;
      // Checks the lowest byte of each big-endian word, which holds the entire sample value; word
      // 1 is seen at byte 15. Words past the count keep 0xFF.
      EXPECT_EQ(image[8 + 4 * i + 3], expected) << "read_size " << c.read_size << " word " << i;
    }
    uint32_t back[6] = {0, 0, 0, 0, 0, 0};
    auto unpacked = Zeroed<lyxtest_stream>();
    // The storage must be set before unpack, which takes the count from the image. Elements past
    // that count stay zero.
    unpacked.data = back;
    lyxtest_stream_unpack(&unpacked, image.data());
    for (int i = 0; i < 6; i++) EXPECT_EQ(back[i], i < c.words ? 0x10u + i : 0u);
    const std::string text = CapturePrint([&](FILE *f) { lyxtest_stream_dump(&stream, f); });
    char absent[16];
    // Forms the label of the first element that must not be listed: a count of 5 looks for
    // data_005. With a count of 0 this already proves that no data_000 line exists.
    std::snprintf(absent, sizeof absent, "data_%03d ", c.words);
    EXPECT_EQ(text.find(absent), std::string::npos);
    if (c.words > 0) {
      EXPECT_NE(text.find("data_000            : 0x00000010\n"), std::string::npos);
    }
  }

  // without caller memory nothing is moved
  auto stream = Zeroed<lyxtest_stream>();
  // A size of 8 would move two words if data were not null, so the unchanged byte 8 shows that the
  // pointer is checked as well as the count.
  stream.read_size = 8;
  Bytes image(32, 0xAA);
  lyxtest_stream_pack(&stream, image.data());
  EXPECT_EQ(image[8], 0xAA);
}

TEST(GeneratedFeatures, EmptyLayoutsAndNamesAsGiven) {
  auto empty = Zeroed<lyxtest_empty>();
  // The layout has a size but no fields, so pack must leave all 12 bytes as they were and print
  // gives just the title line.
  Bytes image(12, 0x5A);
  lyxtest_empty_pack(&empty, image.data());
  EXPECT_EQ(image, Bytes(12, 0x5A));
  lyxtest_empty_unpack(&empty, image.data());
  EXPECT_EQ(lyxtest_empty_size(), 12u);
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_empty_print(&empty, f, 1); }),
            "\t======== lyxtest_empty ========\n");

  auto info = Zeroed<lyxtest_Info_>();
  info.Status = 1;
  info._lead = 2;
  info.recieve_cnt_ = 3;
  Bytes info_image(8, 0x00);
  // The double underscore is the type name's own trailing one followed by the _pack suffix. Names
  // are taken over unchanged, so the listing must show _lead and recieve_cnt_ exactly as declared.
  lyxtest_Info__pack(&info, info_image.data());
  EXPECT_EQ(info_image, (Bytes{0, 0, 2, 1, 0, 0, 0, 3}));
  EXPECT_EQ(CapturePrint([&](FILE *f) { lyxtest_Info__dump(&info, f); }),
            "======== lyxtest_Info_ ========\n"
            "Status               : 0x1\n"
            "_lead                : 0x2\n"
            "recieve_cnt_         : 0x00000003\n");
}

}  // namespace generated_features_test
