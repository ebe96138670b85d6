// Readers of the remote server's replies. A reply is untrusted text: every reader looks
// only at the reply's own characters (never past its NUL) and writes only inside the
// caller's buffer. A reply reports success when it begins with 'O'; its data starts at
// the third character.
#ifndef BRENMOOR_WYRCR_REMOTE_REPLIES_H
#define BRENMOOR_WYRCR_REMOTE_REPLIES_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

namespace wyrcr_remote {

bool reply_ok(const char *reply);

// The data of a reply: its third character, or its end when it is shorter.
const char *reply_data(const char *reply);

// "O" then major and minor, read with base detection and separated by one character.
// Missing numbers read as 0.
void parse_version(const char *reply, int *major, int *minor);

// The version of a reply as one decimal fraction (1.3 for "O 1.3"), 0 when none.
double version_fraction(const char *reply);

// A number after the two leading characters, base detection: the VSEC flag of the open
// reply (0 when none).
int parse_flag(const char *reply);

// "O" and one 32-bit value (white space before it is skipped). False for another reply or
// no number.
bool parse_word(const char *reply, uint32_t *value);

// "O" and exactly one number per word of `length` bytes (a remainder counts as one more
// word), single blanks between, nothing after. The bytes land in `buffer` (a whole word
// per number, the low bytes of the last number for a remainder).
bool parse_block(const char *reply, uint8_t *buffer, int length);

// I2C block read: "O", a byte count, one blank, exactly two hexadecimal digits per byte,
// nothing after. The count must not exceed `length`. Returns the count, or -1 for a bad
// form (the caller's buffer is then untouched).
int parse_i2c_read(const char *reply, uint8_t *buffer, int length);

// I2C scan: "O" and addresses as numbers separated by blanks; 1 is set in map[address]
// for every address below 128 (larger ones are ignored). False when a piece is not a
// number (negative numbers included).
bool parse_scan(const char *reply, uint8_t map[128]);

// Cable bytes: "O", an optional "0x", then pairs of hexadecimal digits. Exactly `length`
// pairs are taken into `buffer`; fewer pairs is false (the buffer is then untouched).
bool parse_cable_bytes(const char *reply, uint8_t *buffer, int length);

}  // namespace wyrcr_remote

#endif
