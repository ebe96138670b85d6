// The readers that take addresses, ports and indexes out of device names: the user-level
// name parser and path reader, the cable-chip, retimer and cable suffixes and the adapter
// and JTAG suffixes. Any text must be read within its buffers; a path must give an address
// in a PCI address's widths, and the names and node paths must fit the handle.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr.h"

namespace {

void CheckAddress(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  if (domain > 0xFFFF || bus > 0xFF || device > 0xFF || function > 7) __builtin_trap();
}

void CheckRoad(const wyrcr_open::Road &road) {
  if (!memchr(road.name, 0, sizeof road.name) || !memchr(road.node_path, 0, sizeof road.node_path)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string name(reinterpret_cast<const char *>(data), size);
  const char *text = name.c_str();
  fuzz_tree::Root();

  // The name parser reads its numbers as any hexadecimal numbers; a path is read only in
  // the widths of an address.
  int is_path = 0;
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
  (void)wyrcr_parse_name(text, &is_path, &domain, &bus, &device, &function);
  if (wyrcr_ul::address_from_path(text, &domain, &bus, &device, &function)) CheckAddress(domain, bus, device, function);

  (void)get_wyrusb_offset_from_name(text);
  (void)get_jtag_index(text);

  if (strlen(text) < WYRCR_HANDLE_NAME_LEN) {
    wyrcr_open::Road road;
    snprintf(road.name, sizeof road.name, "%s", text);
    (void)wyrcr_open::parse_chip_suffix(&road);
    CheckRoad(road);
    // The cable suffix asks for its node: let it exist, so that the whole reader runs.
    fuzz_tree::Clear();
    const char *cable = strstr(road.name, "_cable");
    if (cable && !strstr(road.name, "..")) {
      std::string node = std::string("/dev/zun/") + road.name;
      if (node.find("//") == std::string::npos && node.back() != '/') fuzz_tree::Write(node, "");
    }
    (void)wyrcr_open::parse_cable_suffix(&road);
    CheckRoad(road);
  }
  set_force_i2c_address(-1);
  return 0;
}
