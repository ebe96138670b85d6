// Range lists turned into HART and VHCA masks.
#include <string.h>

#include "tests/tool/tool_test_support.h"
#include "tool/utility_functions.h"

namespace {

using tool_test::Join;
using tool_test::MaskMembers;
using tool_test::Printed;
using tool_test::Numbers;

// Builds the exact text parse_member_mask must print, newline included. The piece goes in
// unchanged, so a case with control bytes has to pass it already escaped, as in 1\\x1B[2J.
std::string Refused(const std::string &piece) {
  return "The range '" + piece + "' is not valid and does not fit the range harts format.\n";
}

// One call of parse_member_mask. The word count sets the range of numbers accepted: 32 words take
// 0 to 1023, 2048 words take 0 to 65535.
struct RangeCase {
  const char *text;
  int words;
  int result;
  // Must be listed in ascending order whatever the order in the text, because MaskMembers scans
  // upward and the vectors are compared element by element: "5,1-3" expects 1, 2, 3, 5.
  std::vector<int> members;  // bits set afterwards
  std::string printed;
};

// Names each case by its text, so that listings and ctest show which list failed.
void PrintTo(const RangeCase &c, std::ostream *os) {
  *os << "'" << c.text << "' in " << c.words << " words";
}

class RangeListTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangeListTest, SetsBitsOrRefusesThePiece) {
  const RangeCase &c = GetParam();
  // With 32 words the vector holds 33, and bit 0 of the last one is number 1024, the first that
  // must be refused.
  std::vector<uint32_t> mask(static_cast<size_t>(c.words) + 1, 0);  // one guard word
  // A writable copy, so that a parser splitting the list in place would be caught by the last
  // check.
  std::string text = c.text;
  int result = 0;
  std::string printed = Printed([&] { result = parse_member_mask(text.c_str(), mask.data(), c.words); });
  EXPECT_EQ(result, c.result);
  EXPECT_EQ(printed, c.printed);
  // Reads only the words handed to the parser, which is why the guard word needs its own check.
  EXPECT_EQ(MaskMembers(mask.data(), c.words), c.members);
  EXPECT_EQ(mask[static_cast<size_t>(c.words)], 0u) << "wrote past the mask";
  EXPECT_EQ(text, c.text) << "the caller's text is left as it was";
}

// Empty pieces between commas are skipped, but a list with nothing else is refused and quoted
// whole, as ",,," shows. A piece of blanks alone is refused too. The index in each test name keeps
// names unique, since commas and dashes both become underscores.
INSTANTIATE_TEST_SUITE_P(
    Lists, RangeListTest,
    ::testing::Values(
        RangeCase{"2-15,16,31,100-120", 32, 0, Join({Numbers(2, 15), {16, 31}, Numbers(100, 120)}), ""},
        RangeCase{"7", 32, 0, {7}, ""},
        RangeCase{"7-7", 32, 0, {7}, ""},
        RangeCase{"9-3", 32, 0, Numbers(3, 9), ""},
        RangeCase{"1 - 4", 32, 0, Numbers(1, 4), ""},
        RangeCase{" 3 - 1 ,  8 ", 32, 0, {1, 2, 3, 8}, ""},
        RangeCase{"1,,2", 32, 0, {1, 2}, ""},
        RangeCase{",1,", 32, 0, {1}, ""},
        RangeCase{"1--3", 32, 0, Numbers(1, 3), ""},
        RangeCase{"0-1023", 32, 0, Numbers(0, 1023), ""},
        RangeCase{"1 4", 32, -1, {}, Refused("1 4")},
        RangeCase{"1-2-3", 32, -1, {}, Refused("1-2-3")},
        RangeCase{"4-", 32, -1, {}, Refused("4-")},
        RangeCase{"-4", 32, -1, {}, Refused("-4")},
        RangeCase{"-", 32, -1, {}, Refused("-")},
        RangeCase{"1- ", 32, -1, {}, Refused("1- ")},
        RangeCase{",", 32, -1, {}, Refused(",")},
        RangeCase{",,,", 32, -1, {}, Refused(",,,")},
        RangeCase{"", 32, -1, {}, Refused("")},
        RangeCase{"x", 32, -1, {}, Refused("x")},
        // A refused piece is shown escaped: a control byte, a C1 control.
        RangeCase{"1\x1b[2J", 32, -1, {}, Refused("1\\x1B[2J")},
        RangeCase{"2,3\xc2\x9b", 32, -1, {2}, Refused("3\\xC2\\x9B")},
        // A refused piece leaves the bits of the pieces before it set.
        RangeCase{"1, ,2", 32, -1, {1}, Refused(" ")},
        RangeCase{"5,9-12,3 3", 32, -1, Join({{5}, Numbers(9, 12)}), Refused("3 3")},
        // Numbers must lie below words * 32, however many digits they have.
        RangeCase{"1023", 32, 0, {1023}, ""},
        RangeCase{"1024", 32, -1, {}, Refused("1024")},
        RangeCase{"1000-1024", 32, -1, {}, Refused("1000-1024")},
        RangeCase{"99999999999", 32, -1, {}, Refused("99999999999")},
        RangeCase{"18446744073709551617", 32, -1, {}, Refused("18446744073709551617")},
        RangeCase{"65535", 2048, 0, {65535}, ""},
        RangeCase{"65536", 2048, -1, {}, Refused("65536")},
        RangeCase{"5,1-3", 2048, 0, {1, 2, 3, 5}, ""}),
    [](const auto &info) { return tool_test::CaseName(info.index, info.param.text); });

// This check looks at characters alone, so the empty string passes here although parse_member_mask
// refuses it. Of the blanks, a space is accepted and a tab is not.
TEST(RangeListValidation, AcceptsDigitsDashCommaAndBlanksOnly) {
  const std::string refusal =
      "The -r/--range_harts and -v/--vhca_list arguments only accept digits 0-9, \"-\" and "
      "\",\"\n";
  struct {
    const char *text;
    int result;
  } cases[] = {{"0123456789- ,", 0}, {"", 0}, {"1;2", -1}, {"1\t2", -1}, {"0x10", -1}, {"+1", -1}, {"1.5", -1}, {"é", -1}};
  for (const auto &c : cases) {
    int result = 0;
    std::string printed = Printed([&] { result = validate_range_str_given(c.text); });
    EXPECT_EQ(result, c.result) << c.text;
    EXPECT_EQ(printed, c.result ? refusal : "") << c.text;
  }
}

TEST(RangeListValidation, DashAnywhere) {
  EXPECT_TRUE(string_contains_dash("-3"));
  EXPECT_TRUE(string_contains_dash("3-4"));
  EXPECT_TRUE(string_contains_dash("3-"));
  EXPECT_FALSE(string_contains_dash("34"));
  EXPECT_FALSE(string_contains_dash(""));
}

// A second argument of -1 means there is no other end, so only the first number's bit is set: 33
// is bit 1 of word 1.
TEST(SetMemberMask, SingleBitOrInclusiveRunInEitherOrder) {
  uint32_t mask[3] = {};
  set_member_mask(33, -1, mask);
  EXPECT_EQ(MaskMembers(mask, 3), std::vector<int>({33}));
  // Bit 33 lies inside the next run, so leaving it set would hide a failure to set it there.
  memset(mask, 0, sizeof mask);
  // The run crosses two word boundaries: bits 30 and 31 of word 0, the whole of word 1, and bits 0
  // to 2 of word 2.
  set_member_mask(66, 30, mask);
  EXPECT_EQ(MaskMembers(mask, 3), Numbers(30, 66));
  EXPECT_EQ(mask[1], 0xFFFFFFFFu);
}

}  // namespace
