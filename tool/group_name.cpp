// Refusal of group names that hold terminal control characters.
#include "tool/group_name.h"

#include <stdio.h>

namespace {

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

extern "C" int hg_name_has_control_chars(const char *text, int length) {
  for (int k = 0; k < length; ++k)
    if (is_control(static_cast<unsigned char>(text[k]))) return 1;
  return 0;
}

extern "C" void hg_name_print_escaped(const char *text, int length) {
  for (int k = 0; k < length; ++k) {
    const unsigned char c = static_cast<unsigned char>(text[k]);
    if (is_control(c))
      printf("\\x%02X", c);
    else
      putchar(c);
  }
}

extern "C" int hg_name_refuse_control_chars(const char *text, int length) {
  if (!hg_name_has_control_chars(text, length)) return 0;
  fputs("Group name \"", stdout);
  hg_name_print_escaped(text, length);
  puts("\" holds control characters (bytes below 0x20 or 0x7F), which a name cannot hold");
  return -1;
}
