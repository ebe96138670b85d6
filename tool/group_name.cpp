// Refusal of group names that hold terminal control characters or bytes that are not UTF-8.
#include "tool/group_name.h"

#include <stdio.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"

// The refusal runs the test first, returns 0 silently when the name passes, and otherwise prints
// the escaped name inside a quoted message.
extern "C" int hg_name_has_control_chars(const char *text, int length) {
  // Testing length first keeps a negative one from becoming a huge size_t; an empty name passes.
  return length > 0 && !text_is_printable(text, static_cast<size_t>(length));
}

extern "C" void hg_name_print_escaped(const char *text, int length) {
  if (length > 0) fput_escaped(text, static_cast<size_t>(length), stdout);
}

extern "C" int hg_name_refuse_control_chars(const char *text, int length) {
  if (!hg_name_has_control_chars(text, length)) return 0;
  fputs("Group name \"", stdout);
  hg_name_print_escaped(text, length);
  puts("\" holds control characters (bytes below 0x20, 0x7F or C1 controls) or bytes that are "
       "not UTF-8, which a name cannot hold");
  return -1;
}
