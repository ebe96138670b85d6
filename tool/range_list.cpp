// Range lists: comma-separated numbers and inclusive ranges ("2-15,16,31,100-120") that the
// user writes for HARTs and VHCA ids, turned into bits of a mask.
#include <stdio.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "tool/utility_functions.h"

namespace {

bool is_word_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// A span of the caller's text, never copied or modified.
struct Span {
  const char *start;
  size_t length;
};

void refuse_piece(Span piece) {
  fputs("The range '", stdout);
  fput_escaped(piece.start, piece.length, stdout);
  puts("' is not valid and does not fit the range harts format.");
}

// Reads the one word of `part` as a decimal number below `limit`. False when the part holds
// no word, more than one word, a non-digit, or a number at or above the limit (however many
// digits it has).
bool read_single_number(Span part, long limit, long *number) {
  size_t i = 0;
  while (i < part.length && is_word_separator(part.start[i])) ++i;
  if (i == part.length) return false;
  long value = 0;
  size_t digits = 0;
  for (; i < part.length && !is_word_separator(part.start[i]); ++i, ++digits) {
    char c = part.start[i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value >= limit) return false;
  }
  while (i < part.length && is_word_separator(part.start[i])) ++i;
  if (i != part.length) return false;
  *number = value;
  return digits > 0;
}

// One piece between commas: a number, or two numbers joined by dashes (a run of dashes is
// one separator). Leading or trailing dashes, three or more numbers, and blank parts are
// refused.
bool parse_piece(Span piece, long limit, uint32_t *mask) {
  Span parts[3];
  int count = 0;
  bool has_dash = false;
  size_t i = 0;
  while (i < piece.length) {
    if (piece.start[i] == '-') {
      has_dash = true;
      ++i;
      continue;
    }
    size_t begin = i;
    while (i < piece.length && piece.start[i] != '-') ++i;
    if (count == 3) return false;
    parts[count++] = Span{piece.start + begin, i - begin};
  }
  if (count == 0 || count == 3) return false;
  if (count == 1 && has_dash) return false;

  long first = 0;
  if (!read_single_number(parts[0], limit, &first)) return false;
  if (count == 1) {
    set_member_mask(static_cast<int>(first), -1, mask);
    return true;
  }
  long last = 0;
  if (!read_single_number(parts[1], limit, &last)) return false;
  set_member_mask(static_cast<int>(first), static_cast<int>(last), mask);
  return true;
}

}  // namespace

extern "C" int validate_range_str_given(const char *text) {
  for (const char *p = text; *p; ++p) {
    bool allowed = (*p >= '0' && *p <= '9') || *p == '-' || *p == ',' || *p == ' ';
    if (!allowed) {
      puts("The -r/--range_harts and -v/--vhca_list arguments only accept digits 0-9, \"-\" "
           "and \",\"");
      return -1;
    }
  }
  return 0;
}

extern "C" bool string_contains_dash(const char *text) { return strchr(text, '-') != nullptr; }

extern "C" void set_member_mask(int first, int last, uint32_t *mask) {
  if (first < 0) return;
  if (last == -1) last = first;
  if (last < 0) return;
  int low = first < last ? first : last;
  int high = first < last ? last : first;
  for (int n = low; n <= high; ++n) mask[n / 32] |= 1u << (n % 32);
}

extern "C" int parse_member_mask(const char *text, uint32_t *mask, int words) {
  if (words <= 0) return -1;
  const long limit = static_cast<long>(words) * 32;
  const size_t length = strlen(text);
  bool any_piece = false;
  size_t i = 0;
  while (i < length) {
    if (text[i] == ',') {
      ++i;
      continue;
    }
    size_t begin = i;
    while (i < length && text[i] != ',') ++i;
    any_piece = true;
    Span piece{text + begin, i - begin};
    if (!parse_piece(piece, limit, mask)) {
      refuse_piece(piece);
      return -1;
    }
  }
  if (!any_piece) {
    refuse_piece(Span{text, length});
    return -1;
  }
  return 0;
}
