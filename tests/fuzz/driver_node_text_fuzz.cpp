// A driver node's text (its PCI address line and its BAR gateway offset line) is read from
// a file the driver writes; any content must be read within the line buffer and give a
// valid address or none.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/wyrcr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_tree::Root();
  const char *node = "/dev/zun/wyr4129_pci_cr0";
  fuzz_tree::Write(node, std::string(reinterpret_cast<const char *>(data), size));
  uint16_t domain = 0;
  uint8_t bus = 0, device = 0, function = 0;
  if (get_dev_dbdf(node, &domain, &bus, &device, &function) == 0 && function > 7) __builtin_trap();
  int64_t offset = get_bar_offset(node);
  if (offset < -1 || offset > 0xFFFFFFFFll) __builtin_trap();
  return 0;
}
