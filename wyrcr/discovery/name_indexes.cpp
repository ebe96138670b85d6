// The numbers that JTAG and USB-adapter names carry after an underscore: the JTAG index
// and the adapter's port.
#include <stdlib.h>
#include <string.h>

#include "wyrcr/wyrcr.h"

extern "C" {

uint32_t get_jtag_index(const char *name) {
  const char *underscore = name ? strchr(name, '_') : nullptr;
  if (!underscore) return 0;
  return static_cast<uint32_t>(strtoul(underscore + 1, nullptr, 0));
}

int get_wyrusb_offset_from_name(const char *name) {
  const char *underscore = name ? strrchr(name, '_') : nullptr;
  if (!underscore) return 0;
  int number = static_cast<int>(strtol(underscore + 1, nullptr, 10));
  // An E8261 board numbers its cable positions in one run that alternates between the
  // adapter's two banks of 16 ports, while adapter_port counts each bank through: an even
  // position n is port n / 2 of the first bank (0..15), an odd one port n / 2 of the second
  // (16..31).
  if (strstr(name, "E8261")) number = number / 2 + (number % 2 ? 16 : 0);
  return number;
}

}  // extern "C"
