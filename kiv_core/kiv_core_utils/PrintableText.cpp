#include "kiv_core/kiv_core_utils/PrintableText.h"

#include <string.h>

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the printable UTF-8 character at text (left bytes remain), or 0 when its
// first byte must be escaped.
size_t printable_character(const unsigned char *text, size_t left) {
  const unsigned char lead = text[0];
  if (lead < 0x80) return lead >= 0x20 && lead != 0x7F ? 1 : 0;
  // The second byte's range depends on the first: that refuses overlong forms, surrogates
  // and code points above U+10FFFF; C2 80 to C2 9F are the C1 controls.
  unsigned char low = 0x80, high = 0xBF;
  size_t length = 0;
  if (lead == 0xC2) {
    length = 2;
    low = 0xA0;
  } else if (lead >= 0xC3 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3;
    low = 0xA0;
  } else if (lead == 0xED) {
    length = 3;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4;
    high = 0x8F;
  } else {
    return 0;
  }
  if (left < length || text[1] < low || text[1] > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if (!continuation(text[k])) return 0;
  return length;
}

// Walks text, handing each printable character and each escape to `put` as one piece.
template <typename Put>
void walk(const char *text, size_t length, Put put) {
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  static const char kDigits[] = "0123456789ABCDEF";
  for (size_t at = 0; at < length;) {
    if (size_t n = printable_character(bytes + at, length - at)) {
      put(text + at, n);
      at += n;
      continue;
    }
    const char escape[4] = {'\\', 'x', kDigits[bytes[at] >> 4], kDigits[bytes[at] & 0xF]};
    put(escape, sizeof escape);
    ++at;
  }
}

}  // namespace

extern "C" {

int text_is_printable(const char *text, size_t length) {
  if (!text) return length == 0;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  for (size_t at = 0; at < length;) {
    const size_t n = printable_character(bytes + at, length - at);
    if (n == 0) return 0;
    at += n;
  }
  return 1;
}

size_t escape_unprintable(const char *text, size_t length, char *out, size_t out_size) {
  size_t total = 0, kept = 0;
  bool full = false;
  if (text) {
    walk(text, length, [&](const char *piece, size_t n) {
      total += n;
      if (full || !out || kept + n >= out_size) {
        full = true;
        return;
      }
      memcpy(out + kept, piece, n);
      kept += n;
    });
  }
  if (out && out_size > 0) out[kept] = '\0';
  return total;
}

void fput_escaped(const char *text, size_t length, FILE *stream) {
  if (!text || !stream) return;
  walk(text, length, [&](const char *piece, size_t n) { fwrite(piece, 1, n, stream); });
}

}  // extern "C"

std::string printable_text(const char *text) { return printable_text(text, text ? strlen(text) : 0); }

std::string printable_text(const char *text, size_t length) {
  std::string shown;
  if (!text) return shown;
  walk(text, strnlen(text, length), [&](const char *piece, size_t n) { shown.append(piece, n); });
  return shown;
}
