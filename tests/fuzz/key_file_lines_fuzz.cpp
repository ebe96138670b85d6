// Lines of the subnet manager's guid2lid and key files are untrusted input: any line must
// either match or not, hand back a GUID that is the line's first field, and fail only by
// the key conversion's own exceptions.
#include <stddef.h>
#include <stdint.h>

#include <stdexcept>
#include <string>

#include "kiv_core/device/ib/MKey.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the LID asked for; the rest is one line.
  const std::string lid = std::to_string(static_cast<int>(data[0]) - 8);
  const std::string line(reinterpret_cast<const char *>(data + 1), size - 1);

  MKey key;
  std::string guid = "unset";
  const int found = key.ParseGuid2LidLine(lid, guid, line);
  if (found != 0 && found != 1) __builtin_trap();
  if (found == 0 && line.compare(0, guid.size(), guid) != 0) __builtin_trap();
  if (found == 1 && guid != "unset") __builtin_trap();

  // The line's own first field as the GUID, and one it does not hold.
  const std::string first = line.substr(0, line.find(' '));
  for (const std::string &wanted : {first, std::string("0x0002c90300a1b2c5")}) {
    try {
      const int matched = key.ParseGuid2KeyLine(wanted, line);
      if (matched != 0 && matched != 1) __builtin_trap();
      if (matched == 0 && (line.empty() || first != wanted)) __builtin_trap();
    } catch (const std::invalid_argument &) {
    } catch (const std::out_of_range &) {
    }
  }
  return 0;
}
