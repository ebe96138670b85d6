/*
 * Group names the user writes to the device (create's -n and the group file): the
 * characters a name may hold. A name is printed in every later listing, so a byte that a
 * terminal may take as a command (a control character: below 0x20, DEL, a C1 control such
 * as the 8-bit CSI) or a byte that is not part of well-formed UTF-8 is refused before
 * anything is sent to the device. Printable UTF-8 is taken; the length limit counts bytes,
 * as the device's name slot does. A name only looked up (query and destroy by -n) may hold
 * any bytes, as a name another client wrote may: it is compared byte for byte.
 */
#ifndef BRENMOOR_TOOL_GROUP_NAME_H
#define BRENMOOR_TOOL_GROUP_NAME_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when one of the `length` bytes of text is not part of a printable UTF-8 character;
 * else 0. */
int hg_name_has_control_chars(const char *text, int length);

/* Prints the name with each such byte written as \xNN, and no newline. */
void hg_name_print_escaped(const char *text, int length);

/* 0 when the `length` bytes of text are printable UTF-8; else prints the refusal (the
 * name with each other byte written as \xNN) and returns -1. */
int hg_name_refuse_control_chars(const char *text, int length);

#ifdef __cplusplus
}
#endif

#endif
