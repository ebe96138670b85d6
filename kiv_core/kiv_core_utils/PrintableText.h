// Text that came from outside the program (a device name, a name the device holds, a path)
// is printed so that a terminal takes none of it as a command: every byte that is not part
// of a printable UTF-8 character is written as \xNN (two upper-case hexadecimal digits).
// Such bytes are those below 0x20, 0x7F, the two bytes of a C1 control (U+0080 to U+009F,
// C2 80 to C2 9F) and every byte that is not part of well-formed UTF-8 (a lone 0x9B, an
// overlong form, a surrogate, a character cut short). Printable UTF-8, "réseau" say, is
// written as it is. The same test decides which names are accepted as input.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_PRINTABLETEXT_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_PRINTABLETEXT_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
#include <string>

extern "C" {
#endif

// 1 when each of the `length` bytes of text is part of a printable UTF-8 character, else 0.
int text_is_printable(const char *text, size_t length);

// Writes text escaped into out: at most out_size - 1 bytes and a NUL (nothing when out_size
// is 0), never half of an escape or of a character. The length the whole escaped text
// takes, without the NUL, as snprintf gives it: out held all of it when that is below
// out_size. At most 4 * length.
size_t escape_unprintable(const char *text, size_t length, char *out, size_t out_size);

// Writes text escaped to stream.
void fput_escaped(const char *text, size_t length, FILE *stream);

#ifdef __cplusplus
}

// The text up to its first NUL, escaped ("" for null), for printing with "%s".
std::string printable_text(const char *text);
// The first `length` bytes of text, stopping at a NUL, escaped: a fixed-size name slot.
std::string printable_text(const char *text, size_t length);
#endif

#endif
