// Text from outside the program printed so that no terminal takes it as a command: which
// bytes are escaped, how a bounded buffer is cut, and which names count as printable.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"

namespace {

struct Case {
  std::string text;
  std::string shown;
};

// Each row: the bytes and how they are shown; a row shown as it is is printable.
const Case kCases[] = {
    {"", ""},
    {"alpha 1-2_x.y/z@w", "alpha 1-2_x.y/z@w"},
    {"r\xC3\xA9seau", "r\xC3\xA9seau"},                                                    // é, two bytes
    {"\xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0", "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC2\xA0"},  // €, an emoji, U+00A0
    {std::string("a\0b", 3), "a\\x00b"},
    {"\x01\x1B]0;t\x07\x1F ~\x7F", "\\x01\\x1B]0;t\\x07\\x1F ~\\x7F"},
    {"\xC2\x80\xC2\x9B\xC2\x9F", "\\xC2\\x80\\xC2\\x9B\\xC2\\x9F"},    // C1 controls, UTF-8
    {"x\x9BJy", "x\\x9BJy"},                                           // the 8-bit CSI alone
    {"\xC0\xAF\xC1\xBF", "\\xC0\\xAF\\xC1\\xBF"},                      // overlong forms
    {"\xE0\x80\xAF", "\\xE0\\x80\\xAF"},                               // overlong, three bytes
    {"\xF0\x8F\xBF\xBF", "\\xF0\\x8F\\xBF\\xBF"},                      // overlong, four bytes
    {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},                          // U+10000, the first
    {"\xED\xA0\x80", "\\xED\\xA0\\x80"},                               // a surrogate
    {"\xF4\x90\x80\x80 \xF5\x80", "\\xF4\\x90\\x80\\x80 \\xF5\\x80"},  // above U+10FFFF
    {"\xC3", "\\xC3"},                                                 // cut short at the end
    {"\xE2\x82z", "\\xE2\\x82z"},                                      // cut short inside
    {"\xFF\xFE", "\\xFF\\xFE"},
};

TEST(PrintableText, EscapesEveryByteOutsidePrintableUtf8) {
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.shown);
    if (c.text.find('\0') == std::string::npos) {
      EXPECT_EQ(printable_text(c.text.c_str()), c.shown);
    }
    char out[128];
    EXPECT_EQ(escape_unprintable(c.text.data(), c.text.size(), out, sizeof out), c.shown.size());
    EXPECT_EQ(std::string(out), c.shown);
    EXPECT_EQ(text_is_printable(c.text.data(), c.text.size()), c.shown == c.text ? 1 : 0);

    char *streamed = nullptr;
    size_t streamed_size = 0;
    FILE *stream = open_memstream(&streamed, &streamed_size);
    ASSERT_NE(stream, nullptr);
    fput_escaped(c.text.data(), c.text.size(), stream);
    fclose(stream);
    EXPECT_EQ(std::string(streamed, streamed_size), c.shown);
    free(streamed);
  }
}

// A name slot is read up to its first zero byte, and never beyond its size.
TEST(PrintableText, SlotStopsAtItsZeroOrItsEnd) {
  const char slot[4] = {'a', '\x1b', 'b', 'c'};
  EXPECT_EQ(printable_text(slot, sizeof slot), "a\\x1Bbc");
  EXPECT_EQ(printable_text("ab\0cd", 5), "ab");
  EXPECT_EQ(printable_text(nullptr), "");
}

// A buffer too small keeps whole pieces only: no half escape and no half character reaches
// the terminal, and the length needed is still told.
TEST(PrintableText, SmallBufferKeepsWholePieces) {
  const std::string text = "ab\x1B\xC3\xA9";
  const std::string whole = "ab\\x1B\xC3\xA9";
  for (size_t size = 0; size <= whole.size() + 1; ++size) {
    SCOPED_TRACE(size);
    char out[32];
    memset(out, '#', sizeof out);
    EXPECT_EQ(escape_unprintable(text.data(), text.size(), out, size), whole.size());
    if (size == 0) {
      EXPECT_EQ(out[0], '#');
      continue;
    }
    const std::string kept(out);
    EXPECT_LT(kept.size(), size);
    EXPECT_EQ(whole.compare(0, kept.size(), kept), 0);
    // Only cuts between pieces: after "a", "ab", "ab\x1B" and the whole.
    EXPECT_TRUE(kept.size() == 0 || kept.size() == 1 || kept.size() == 2 || kept.size() == 6 ||
                kept.size() == 8)
        << kept;
  }
}

}  // namespace
