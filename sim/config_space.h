// The adapter's 4096-byte PCI configuration space: a standard header whose capability list
// (pointer at 0x34) leads through two ordinary capabilities to the vendor-specific one
// (id 9), plus registers with side effects (the gateway and the legacy window) that are
// served by hooks on their aligned 32-bit words.
#ifndef BRENMOOR_SIM_CONFIG_SPACE_H
#define BRENMOOR_SIM_CONFIG_SPACE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>

#include "sim/journal.h"
#include "wyrcr/pci_ids.h"

namespace sim {

constexpr size_t kConfigSpaceBytes = 4096;
constexpr uint8_t kCapPointerOffset = 0x34;
constexpr uint8_t kPowerCapOffset = 0x60;
constexpr uint8_t kExpressCapOffset = 0x70;
constexpr uint8_t kVsecCapOffset = 0xC0;
constexpr uint8_t kVendorSpecificCapId = 9;

struct ConfigLayout {
  uint16_t vendor_id = WYRCR_PCI_VENDOR_ID;
  uint16_t device_id = HW_PCI_ID_SIMULATED_ADAPTER;
  bool vsec_present = true;
  uint8_t vsec_type = 0;           // bits 24-30 of the capability header; 0 = usable
  bool loop_capabilities = false;  // the list points back to its start and never ends
};

class ConfigSpace {
 public:
  struct RegisterHooks {
    std::function<uint32_t(AccessorId)> read;  // a full, aligned 32-bit read
    std::function<uint32_t()> peek;            // the value without side effects
    std::function<void(uint32_t, AccessorId)> write;
  };

  explicit ConfigSpace(const ConfigLayout &layout);

  // Serves the aligned word at `offset` by hooks. Partial accesses see `peek` and do not
  // write.
  void HookRegister(uint32_t offset, RegisterHooks hooks);

  // Bytes moved (short at the end of the space; 0 beyond it).
  size_t Read(uint32_t offset, uint8_t *buf, size_t len, AccessorId who);
  size_t Write(uint32_t offset, const uint8_t *buf, size_t len, AccessorId who);

  // Little-endian view of the plain bytes (configuration space byte order).
  uint32_t PeekDword(uint32_t offset) const;
  void PokeDword(uint32_t offset, uint32_t value);
  void PokeByte(uint32_t offset, uint8_t value) { bytes_[offset % kConfigSpaceBytes] = value; }

 private:
  std::array<uint8_t, kConfigSpaceBytes> bytes_{};
  std::map<uint32_t, RegisterHooks> hooks_;
};

}  // namespace sim

#endif
