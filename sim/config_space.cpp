// The simulated adapter's PCI configuration space, its capability list and gateway registers.
#include "sim/config_space.h"

#include <algorithm>

namespace sim {

ConfigSpace::ConfigSpace(const ConfigLayout &layout) {
  PokeDword(0x00, uint32_t{layout.vendor_id} | (uint32_t{layout.device_id} << 16));
  PokeDword(0x04, 0x00100006);  // memory and bus master on; status: capability list
  PokeDword(0x08, 0x02000000);  // network controller class
  bytes_[kCapPointerOffset] = kPowerCapOffset;
  // Power management (id 1), then PCI Express (id 0x10), then the vendor-specific one.
  PokeDword(kPowerCapOffset, 0x00030001 | (uint32_t{kExpressCapOffset} << 8));
  uint8_t after_express = layout.vsec_present ? kVsecCapOffset : 0;
  if (layout.loop_capabilities) after_express = kPowerCapOffset;
  PokeDword(kExpressCapOffset, 0x00020010 | (uint32_t{after_express} << 8));
  if (layout.vsec_present)
    PokeDword(kVsecCapOffset,
              kVendorSpecificCapId | (uint32_t{layout.vsec_type & 0x7Fu} << 24));
}

void ConfigSpace::HookRegister(uint32_t offset, RegisterHooks hooks) {
  hooks_[offset] = std::move(hooks);
}

uint32_t ConfigSpace::PeekDword(uint32_t offset) const {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[(offset + i) % kConfigSpaceBytes];
  return v;
}

void ConfigSpace::PokeDword(uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    bytes_[(offset + i) % kConfigSpaceBytes] = static_cast<uint8_t>(value >> (8 * i));
}

size_t ConfigSpace::Read(uint32_t offset, uint8_t *buf, size_t len, AccessorId who) {
  if (offset >= kConfigSpaceBytes) return 0;
  len = std::min<size_t>(len, kConfigSpaceBytes - offset);
  auto exact = hooks_.find(offset);
  if (len == 4 && exact != hooks_.end() && exact->second.read) {
    uint32_t v = exact->second.read(who);
    for (int i = 0; i < 4; ++i) buf[i] = static_cast<uint8_t>(v >> (8 * i));
    return len;
  }
  for (size_t i = 0; i < len; ++i) {
    uint32_t at = offset + static_cast<uint32_t>(i);
    auto h = hooks_.find(at & ~3u);
    if (h != hooks_.end() && h->second.peek)
      buf[i] = static_cast<uint8_t>(h->second.peek() >> (8 * (at & 3)));
    else
      buf[i] = bytes_[at];
  }
  return len;
}

size_t ConfigSpace::Write(uint32_t offset, const uint8_t *buf, size_t len, AccessorId who) {
  if (offset >= kConfigSpaceBytes) return 0;
  len = std::min<size_t>(len, kConfigSpaceBytes - offset);
  auto exact = hooks_.find(offset);
  if (len == 4 && exact != hooks_.end() && exact->second.write) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | buf[i];
    exact->second.write(v, who);
    return len;
  }
  // The standard header and the capabilities are read-only here, as a host has no reason
  // to change them; partial writes of hooked registers are dropped.
  return len;
}

}  // namespace sim
