// Whether text the code shows the user could carry a command to a terminal, for the fuzz
// targets that read what the code escapes or prints.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_PRINTABLE_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_PRINTABLE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "kiv_core/kiv_core_utils/PrintableText.h"

namespace fuzz_printable {

// True when some byte of text is one a terminal may act on: the escaping's own test refuses
// it, or, read on its own and not by that routine, it is a C0 control, DEL, or a C1 control
// in its UTF-8 form.
inline bool HoldsControl(const char *text, size_t length) {
  if (!text_is_printable(text, length)) return true;
  for (size_t k = 0; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (c < 0x20 || c == 0x7F) return true;
    if (c == 0xC2 && k + 1 < length && static_cast<unsigned char>(text[k + 1]) < 0xA0) return true;
  }
  return false;
}

// A printable UTF-8 text made of `data`, encoded here and not by the code under test: one
// code point for each three bytes (the first two its low 16 bits, the third's low five bits
// modulo 17 its plane), leaving out those that are no printable character: C0 controls, DEL,
// C1 controls and surrogates.
inline std::string PrintableUtf8(const uint8_t *data, size_t size) {
  std::string text;
  for (size_t k = 0; k < size; k += 3) {
    uint32_t point = data[k];
    if (k + 1 < size) point = point << 8 | data[k + 1];
    if (k + 2 < size) point |= static_cast<uint32_t>(data[k + 2] & 0x1F) % 17 << 16;
    if (point < 0x20 || (point >= 0x7F && point < 0xA0) || (point >= 0xD800 && point < 0xE000)) continue;
    if (point < 0x80) {
      text += static_cast<char>(point);
    } else if (point < 0x800) {
      text += static_cast<char>(0xC0 | point >> 6);
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
      text += static_cast<char>(0xE0 | point >> 12);
      text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | point >> 18);
      text += static_cast<char>(0x80 | (point >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (point >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (point & 0x3F));
    }
  }
  return text;
}

}  // namespace fuzz_printable

#endif
