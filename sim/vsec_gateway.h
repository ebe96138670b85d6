// The device side of the vendor-specific configuration-space gateway: six registers after
// the capability header through which a host selects an address space, takes a semaphore
// with a ticket from the counter, posts an address with a flag and moves one data word.
#ifndef BRENMOOR_SIM_VSEC_GATEWAY_H
#define BRENMOOR_SIM_VSEC_GATEWAY_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/journal.h"

namespace sim {

class Device;

constexpr uint32_t kGwSpaceSelect = 0x04;
constexpr uint32_t kGwCounter = 0x08;
constexpr uint32_t kGwSemaphore = 0x0C;
constexpr uint32_t kGwAddress = 0x10;
constexpr uint32_t kGwData = 0x14;
constexpr uint32_t kGwFlag = 1u << 31;
constexpr uint32_t kGwSpaceStatusSupported = 1u << 29;

class VsecGateway {
 public:
  VsecGateway(Device &device, uint32_t cap_offset);
  VsecGateway(const VsecGateway &) = delete;
  VsecGateway &operator=(const VsecGateway &) = delete;

  void Install();

  // Reads of the address-and-flag register that still show the old flag after a posted
  // access: 0, N or kNeverCompletes (the access is then never carried out). A posted access
  // still waiting then completes after `reads` more reads.
  void SetFlagDelay(int reads) { flag_delay_ = reads_left_ = reads; }
  // The semaphore is held by someone else with `ticket` for `tries` reads of it by a
  // host trying to take it (kForever: until a host writes 0).
  void HoldSemaphore(uint32_t ticket, int tries);

  uint32_t SelectedSpace() const { return space_select_ & 0xFFFF; }
  bool SemaphoreHeld() const { return sem_.held; }
  void CheckEndState(std::vector<std::string> *violations) const;

 private:
  uint32_t SpaceSelectValue() const;
  void PostAddress(uint32_t value, AccessorId who);
  void Complete();
  void CheckHeld(AccessorId who, const char *what);
  // Protocol rules beyond holding the semaphore.
  void CheckTicket(uint32_t value, AccessorId who);
  void CheckRelease(AccessorId who);
  void CheckPostOverPending();
  void CheckDataAfterFlag();

  struct Semaphore {
    bool held = false;
    bool foreign = false;
    int foreign_tries = 0;
    uint32_t ticket = 0;
    AccessorId holder = 0;
  };

  Device &device_;
  uint32_t cap_offset_;
  uint32_t space_select_ = 2;
  uint32_t counter_ = 0;
  Semaphore sem_;
  uint32_t address_ = 0;  // offset and flag as the host sees them
  uint32_t data_ = 0;
  bool pending_ = false;
  bool pending_write_ = false;
  bool flag_unseen_ = false;                // a posted read whose flag the host has not read yet
  std::map<AccessorId, uint32_t> tickets_;  // the last counter value each host read
  AccessorId pending_who_ = 0;
  int flag_delay_ = 0;
  int reads_left_ = 0;
};

// The legacy window: address register at 0x58, data register at 0x5C of configuration
// space, reaching CR space. With a write-only address register the address reads
// 0xBADACCE5; a posted address with bit 0 set then fetches the word for the data register,
// and one with bit 0 clear stores the data word written just before it.
class LegacyWindow {
 public:
  static constexpr uint32_t kAddressOffset = 0x58;
  static constexpr uint32_t kDataOffset = 0x5C;
  static constexpr uint32_t kWriteOnlyReadback = 0xBADACCE5;

  LegacyWindow(Device &device, bool write_only_address);
  LegacyWindow(const LegacyWindow &) = delete;
  LegacyWindow &operator=(const LegacyWindow &) = delete;
  void Install();

 private:
  Device &device_;
  bool write_only_;
  uint32_t address_ = 0;
  uint32_t data_ = 0;
};

}  // namespace sim

#endif
