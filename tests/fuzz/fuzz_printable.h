// Whether text the code shows the user could carry a command to a terminal, for the fuzz
// targets that read what the code escapes or prints.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_PRINTABLE_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_PRINTABLE_H

#include <stddef.h>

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

}  // namespace fuzz_printable

#endif
