// Tests of the configuration reader, the object layer's exception and its bit operations.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/BitOperations.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "platform/platform_test.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/support/temp_tree.h"

namespace {

using kiv_core::BitOperations;
using kiv_core::KivConfigParser;
using kiv_core::KivGeneralException;

// Tests build their own TempTree in the body, so it is gone before TearDown runs. The logger is a
// process-wide singleton that reads KIV_PRINT_LOG when it is created. It has to be deleted after
// each test, or the next test would inherit a logger set up under another environment.
class ConfigParserTest : public ::testing::Test {
 protected:
  void TearDown() override {
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }
  // Fills in the two public members by hand, so a lookup uses the fixed system path. The tests
  // place their kiv.conf at that path under the temporary root.
  KivConfigParser Parser() {
    KivConfigParser parser;
    parser.m_oFilePath = kiv_core::KIV_CONFIG_FILE_PATH;
    parser.m_cDelimiter = kiv_core::KIV_CONFIG_DELIMITER;
    return parser;
  }
};

TEST_F(ConfigParserTest, FirstLineHoldingTheKeyGivesItsUntrimmedValue) {
  struct Case {
    const char *content;
    const char *value;
  };
  // The key may stand anywhere in a line, so a commented line or a longer key that contains it
  // also matches, and the earliest such line wins. The value is what follows the first '=': "a=b
  // kiv_prefix_location" gives "b kiv_prefix_location", and "=a=b" keeps its second '='. A
  // matching line without '=' is returned whole, and blanks and '\r' stay in the value.
  const Case cases[] = {
      {"kiv_prefix_location=/opt/x\nkiv_prefix_location=/usr\n", "/opt/x"},
      {"#kiv_prefix_location=/a\nkiv_prefix_location=/usr\n", "/a"},
      {"old_kiv_prefix_location=/b\n#kiv_prefix_location=/a\n", "/b"},
      {"a=b kiv_prefix_location\n", "b kiv_prefix_location"},
      {"kiv_prefix_location /opt/y\n", "kiv_prefix_location /opt/y"},
      {"kiv_prefix_location=/opt/z\r\n", "/opt/z\r"},
      {"kiv_prefix_location = /opt/w \n", " /opt/w "},
      {"kiv_prefix_location=a=b\n", "a=b"},
      {"x=1\nkiv_prefix_location=/last", "/last"},  // no newline at the end
      {"kiv_prefix_location=\n", ""},
  };
  for (const Case &c : cases) {
    // A new tree for each row keeps the previous row's kiv.conf from being read.
    test_support::TempTree tree;
    tree.File("/etc/kiv/kiv.conf", c.content);
    EXPECT_EQ(Parser().GetFieldValue("kiv_prefix_location"), c.value) << c.content;
  }
}

TEST_F(ConfigParserTest, MissingFileAndMissingKeyThrowAfterAnErrorLine) {
  // The value "0" makes the logger print from its lowest level, so the error line reaches the
  // captured output.
  kiv_test::PrintLogEnv env("0");
  test_support::TempTree tree;
  struct Case {
    bool make_file;
    const char *message;
  };
  // The order of the rows matters because both share one tree: the first must run while no file
  // exists, and the second then creates a file that lacks the key.
  const Case cases[] = {
      {false, "Failed to open KIV configuration file: /etc/kiv/kiv.conf\n"},
      {true, "Following field not found in KIV configuration file: device_info\n"},
  };
  for (const Case &c : cases) {
    if (c.make_file) tree.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\n");
    std::string out = kiv_test::CaptureOut([&] {
      try {
        Parser().GetFieldValue("device_info");
        ADD_FAILURE() << "no exception";
      } catch (const KivGeneralException &error) {
        EXPECT_STREQ(error.what(), c.message);
        EXPECT_EQ(error.GetErrorCode(), 0);
      }
    });
    EXPECT_NE(out.find("[Error] "), std::string::npos) << out;
    // The text stops at the colon after the function name, so the line number that follows is not
    // pinned by the test.
    EXPECT_NE(out.find(" [kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser_GetFieldValue():"),
              std::string::npos)
        << out;
    // The message already ends in a newline and the logger adds another, hence the extra "\n" in
    // the expected text.
    EXPECT_NE(out.find(std::string("| ") + c.message + "\n"), std::string::npos) << out;
  }
}

TEST(KivGeneralException, CarriesMessageAndCode) {
  KivGeneralException error("boom\n", 7);
  EXPECT_STREQ(error.what(), "boom\n");
  EXPECT_EQ(error.GetErrorCode(), 7);
  // Reads the text through the base class, as a handler for std::exception would, which works only
  // if what() overrides the virtual function.
  const std::exception &base = error;
  EXPECT_STREQ(base.what(), "boom\n");
}

TEST(BitOperations, WordFields) {
  struct Case {
    int value, offset, count, extracted;
  };
  // A field is valid when offset plus count is at most 32: 30 + 3 = 33 is refused with -1, while 0
  // + 32 gives the whole word. In the first row (0x00AB0000 >> 16) & 0xFF is 0xAB. The single top
  // bit comes back as 1, so the result is not sign-extended, and a count of 0 gives 0 rather than
  // an error.
  const Case cases[] = {
      {0x00AB0000, 16, 8, 0xAB},
      {0x00AB0000, 30, 3, -1},          // past bit 31
      {0x12345678, 0, 32, 0x12345678},  // the whole word
      {static_cast<int>(0x80000000u), 31, 1, 1},
      {0x12345678, 4, 0, 0},
      {0x12345678, -1, 4, -1},  // negative offset refused
      {0x12345678, 4, -2, -1},  // negative count refused
      {0x12345678, 32, 1, -1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(BitOperations::ExtractNBits(c.value, c.offset, c.count), c.extracted)
        << c.offset << "/" << c.count;
  }
  EXPECT_TRUE(BitOperations::CheckOverFlow(30, 3));
  EXPECT_FALSE(BitOperations::CheckOverFlow(0, 32));
  EXPECT_EQ(BitOperations::GetNSetBits(0), 0);
  EXPECT_EQ(BitOperations::GetNSetBits(8), 0xFF);
  // All 32 bits set reads as -1 in a signed int. One bit more, 33, gives an empty mask instead of
  // a full one.
  EXPECT_EQ(BitOperations::GetNSetBits(32), -1);
  EXPECT_EQ(BitOperations::GetNSetBits(33), 0);
  EXPECT_EQ(BitOperations::GetNSetBitsStartingAtOffset(4, 8), 0xFF0);
  EXPECT_EQ(BitOperations::GetNSetBitsStartingAtOffset(0, 32), -1);
  EXPECT_EQ(BitOperations::GetNSetBitsStartingAtOffset(32, 0), 0);
  EXPECT_EQ(BitOperations::MergeSecondIntoFirst(0x12345678, 0xAB, 8, 8), 0x1234AB78);
  // The inserted value is cut to the count first: 0x1FF becomes 0xFF, so its ninth bit does not
  // spill into the 0x34 byte above the field.
  EXPECT_EQ(BitOperations::MergeSecondIntoFirst(0x12345678, 0x1FF, 8, 8), 0x1234FF78);
  EXPECT_EQ(BitOperations::MergeSecondIntoFirst(0x12345678, 0x0BADF00D, 0, 32), 0x0BADF00D);
  // 31 + 2 passes the end of the word, so -1 is returned in place of a merged value.
  EXPECT_EQ(BitOperations::MergeSecondIntoFirst(0x12345678, 1, 31, 2), -1);
}

TEST(BitOperations, BufferFieldsAreMostSignificantBitFirst) {
  struct Case {
    unsigned offset, count, value;
    std::vector<unsigned char> bytes;  // on a zero buffer
  };
  // Bit 0 is the top bit of byte 0. Offset 4 with count 12 puts the A of 0xABC in the low half of
  // byte 0 and BC in byte 1. Offset 3 with count 32 spreads over five bytes as 5 + 24 + 3 bits,
  // which is why the buffer has five.
  const std::vector<Case> cases = {
      {4, 12, 0xABC, {0x0A, 0xBC, 0x00, 0x00, 0x00}},
      {0, 8, 0x5A, {0x5A, 0x00, 0x00, 0x00, 0x00}},
      {7, 1, 1, {0x01, 0x00, 0x00, 0x00, 0x00}},
      {3, 32, 0xFFFFFFFF, {0x1F, 0xFF, 0xFF, 0xFF, 0xE0}},
      {12, 3, 0xF, {0x00, 0x0E, 0x00, 0x00, 0x00}},  // bits above the count are dropped
  };
  for (const Case &c : cases) {
    std::vector<unsigned char> buffer(5, 0);
    BitOperations::PushToBuffer(buffer.data(), c.offset, c.count, c.value);
    EXPECT_EQ(buffer, c.bytes) << c.offset << "/" << c.count;
    // Shifting a 32-bit one by 32 is undefined in C++, so the full-width count needs its own
    // branch.
    unsigned expected = c.count == 32 ? c.value : c.value & ((1u << c.count) - 1);
    EXPECT_EQ(BitOperations::PopFromBuffer(buffer.data(), c.offset, c.count), expected);
  }
  // Bits beside the field keep their value.
  std::vector<unsigned char> ones(3, 0xFF);
  BitOperations::PushToBuffer(ones.data(), 4, 12, 0);
  EXPECT_EQ(ones, (std::vector<unsigned char>{0xF0, 0x00, 0xFF}));
  // Counts outside 1..32 move nothing.
  BitOperations::PushToBuffer(ones.data(), 0, 33, 0);
  BitOperations::PushToBuffer(ones.data(), 0, 0, 0);
  EXPECT_EQ(ones, (std::vector<unsigned char>{0xF0, 0x00, 0xFF}));
  EXPECT_EQ(BitOperations::PopFromBuffer(ones.data(), 0, 0), 0u);
}

TEST(BitOperations, SixtyFourBitWordsKeepHostOrder) {
  unsigned char buffer[12] = {};
  // Bit offset 24 is byte 3, so the eight bytes end at byte 10 and fit in twelve. The address is
  // not aligned for a 64-bit word, so the check copies it out with memcpy.
  BitOperations::PushToBuffer64(buffer, 24, 0x1122334455667788ul);
  uint64_t stored;
  memcpy(&stored, buffer + 3, sizeof stored);
  EXPECT_EQ(stored, 0x1122334455667788ull);
  EXPECT_EQ(BitOperations::PopFromBuffer64(buffer, 24), 0x1122334455667788ull);
}

}  // namespace
