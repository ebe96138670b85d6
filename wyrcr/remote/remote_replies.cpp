// Readers of the remote server's replies (see remote_replies.h).
#include "wyrcr/remote/remote_replies.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

namespace wyrcr_remote {

namespace {

// The cast matters because isdigit is undefined for negative values, which a plain char holding a
// byte of 0x80 or above can be.
bool is_digit(char c) { return isdigit(static_cast<unsigned char>(c)) != 0; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An unsigned number starting exactly at `text` (no blanks or sign before it), read with
// `base` (0 for base detection) and at most `limit`. `end` is set past it.
bool read_unsigned(const char *text, int base, unsigned long long limit, unsigned long long *value,
                   const char **end) {
  // Testing the first character shuts out what strtoull would take silently: blanks, and a sign
  // that would turn "-1" into ULLONG_MAX.
  if (!is_digit(*text)) return false;
  char *stop = nullptr;
  // strtoull reports overflow through errno and never clears it, so an old ERANGE would fail a
  // good number.
  errno = 0;
  unsigned long long v = strtoull(text, &stop, base);
  if (errno == ERANGE || v > limit || stop == text) return false;
  *value = v;
  *end = stop;
  return true;
}

// A signed number as strtol reads it, 0 when there is none or it does not fit an int.
int read_int(const char *text, const char **end) {
  char *stop = nullptr;
  errno = 0;
  long v = strtol(text, &stop, 0);
  *end = stop;
  // `end` is already set here, so parse_version still finds the minor number after a major that
  // does not fit: "O 99999999999.3" gives 0 and 3.
  if (stop == text || errno == ERANGE || v < INT_MIN || v > INT_MAX) return 0;
  return static_cast<int>(v);
}

// Two hexadecimal digits per byte for `count` bytes starting at `text`; false when a digit
// is missing.
bool read_hex_pairs(const char *text, uint8_t *out, int count) {
  for (int i = 0; i < count; ++i) {
    // hex_value gives -1 for the NUL, so stopping at the first bad digit keeps the second test
    // inside the text. Checking all pairs before the writing loop leaves `out` untouched on
    // failure.
    if (hex_value(text[2 * i]) < 0) return false;
    if (hex_value(text[2 * i + 1]) < 0) return false;
  }
  for (int i = 0; i < count; ++i)
    out[i] = static_cast<uint8_t>(hex_value(text[2 * i]) << 4 | hex_value(text[2 * i + 1]));
  return true;
}

}  // namespace

bool reply_ok(const char *reply) { return reply && reply[0] == 'O'; }

const char *reply_data(const char *reply) {
  if (reply[0] == '\0') return reply;
  if (reply[1] == '\0') return reply + 1;
  return reply + 2;
}

void parse_version(const char *reply, int *major, int *minor) {
  const char *text = reply_data(reply);
  const char *end = text;
  *major = read_int(text, &end);
  *minor = 0;
  // For "O 1.3" the major stops at the '.', and the minor is read from the character after it.
  // Without a major, or with nothing behind it, the minor stays 0 and end + 1 never passes the
  // NUL.
  if (end != text && *end != '\0') *minor = read_int(end + 1, &end);
}

// Reads a fraction, so "O 1.10" and "O 1.1" both give 1.1, while parse_version tells minor 10 from
// minor 1.
double version_fraction(const char *reply) {
  const char *text = reply_data(reply);
  char *end = nullptr;
  double v = strtod(text, &end);
  return end == text ? 0.0 : v;
}

// The leading 'O' is not checked here; a caller that cares must use reply_ok itself.
int parse_flag(const char *reply) {
  const char *end = nullptr;
  return read_int(reply_data(reply), &end);
}

bool parse_word(const char *reply, uint32_t *value) {
  if (!reply_ok(reply)) return false;
  unsigned long long v = 0;
  const char *end = nullptr;
  // Base detection skips white space before the number, as the server's readers do.
  const char *text = reply_data(reply);
  while (isspace(static_cast<unsigned char>(*text))) ++text;
  // Text after the number is not looked at: "O 0x10 x" gives 16.
  if (!read_unsigned(text, 0, UINT32_MAX, &v, &end)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool parse_block(const char *reply, uint8_t *buffer, int length) {
  if (!reply_ok(reply) || length < 0) return false;
  // Rounds up: 6 bytes need (6 + 3) / 4 = 2 words. Length 0 needs none, so the data must then be
  // empty.
  const int words = (length + 3) / 4;
  std::vector<uint32_t> values(static_cast<size_t>(words));
  const char *p = reply_data(reply);
  for (int i = 0; i < words; ++i) {
    unsigned long long v = 0;
    if (!read_unsigned(p, 0, UINT32_MAX, &v, &p)) return false;
    values[static_cast<size_t>(i)] = static_cast<uint32_t>(v);
    // A second blank fails on the next turn, because read_unsigned wants a digit at once.
    if (i + 1 < words) {
      if (*p != ' ') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  const int whole = length / 4;
  // Nothing is written until the whole reply has parsed. Whole words are copied in host byte
  // order, the remainder by shifting: with length 6 and a last word of 0x11223344, bytes 4 and 5
  // become 0x44 and 0x33.
  if (whole) memcpy(buffer, values.data(), static_cast<size_t>(whole) * 4);
  for (int i = 0; i < length % 4; ++i) buffer[whole * 4 + i] = static_cast<uint8_t>(values[whole] >> (8 * i));
  return true;
}

int parse_i2c_read(const char *reply, uint8_t *buffer, int length) {
  unsigned long long count = 0;
  const char *p = nullptr;
  // A negative length must be refused before the cast, which would make it a huge limit. With
  // count at most `length`, the later casts to int cannot overflow.
  if (!reply_ok(reply) || length < 0 || !read_unsigned(reply_data(reply), 10, static_cast<unsigned>(length), &count, &p))
    return -1;
  if (*p != ' ') return -1;
  ++p;
  if (strlen(p) != 2 * count) return -1;
  return read_hex_pairs(p, buffer, static_cast<int>(count)) ? static_cast<int>(count) : -1;
}

bool parse_scan(const char *reply, uint8_t map[128]) {
  if (!reply_ok(reply)) return false;
  uint8_t found[128] = {};
  // Starts right after the 'O', since blanks are skipped anyway; a bare "O" is a valid scan with
  // an empty map.
  const char *p = reply + 1;
  for (;;) {
    while (*p == ' ') ++p;
    if (*p == '\0') break;
    unsigned long long address = 0;
    if (!read_unsigned(p, 0, ULLONG_MAX, &address, &p)) return false;
    if (*p != ' ' && *p != '\0') return false;
    if (address < 128) found[address] = 1;
  }
  // Copied only once every piece has parsed, so a bad reply leaves `map` alone and a good one
  // replaces all 128 entries.
  memcpy(map, found, sizeof found);
  return true;
}

bool parse_cable_bytes(const char *reply, uint8_t *buffer, int length) {
  if (!reply_ok(reply) || length < 0) return false;
  const char *p = reply_data(reply);
  if (p[0] == '0' && p[1] == 'x') p += 2;
  // Extra digits are allowed, unlike in parse_i2c_read: length 2 with "0x0a0b0c" takes 0a and 0b.
  if (strlen(p) < 2 * static_cast<size_t>(length)) return false;
  return read_hex_pairs(p, buffer, length);
}

}  // namespace wyrcr_remote
