/*
 * Group names given by the user (-n and the group file): the characters a name may hold.
 * A name is printed in every later listing, so a byte that a terminal takes as a command
 * (a control character, ESC starting an escape sequence, DEL) is refused before anything
 * is sent to the device.
 */
#ifndef BRENMOOR_TOOL_GROUP_NAME_H
#define BRENMOOR_TOOL_GROUP_NAME_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when one of the `length` bytes of text is below 0x20 or is 0x7F; else 0. */
int hg_name_has_control_chars(const char *text, int length);

/* Prints the name with each such byte written as \xNN, and no newline. */
void hg_name_print_escaped(const char *text, int length);

/* 0 when none of the `length` bytes of text is below 0x20 or is 0x7F; else prints the
 * refusal (the name with each such byte written as \xNN) and returns -1. */
int hg_name_refuse_control_chars(const char *text, int length);

#ifdef __cplusplus
}
#endif

#endif
