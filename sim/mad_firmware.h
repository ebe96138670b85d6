// The in-band face of the simulated adapter: the MADs a node answers over the fabric,
// served from the one sim::Device (its CR space and its register handlers, so the Zva
// firmware answers its registers here too). Front ends (the libibmad double, a fabric
// responder) hand each MAD's class, method, attribute, modifier and payload bytes to
// Handle, which decodes them with its own byte readers and rewrites the payload with the
// reply.
//
// Answered:
//   SMP   NodeInfo 0x11 (node type, port GUID), PortInfo 0x15 (LID), SwitchInfo 0x12
//         (switches only; EnhancedPort0 in byte 16 bit 3), CR space 0xFF50, register
//         access 0xFF52 (SubnSet, TLV class 1), semaphore 0xFF53 (a lock takes the ICMD
//         semaphore in CR-space mode for the firmware's accessor, its release frees it);
//   class 0x0A  General Info 0x17 (capability word in payload dword 34: bit 20 register
//         access, bit 25 software reset), CR space 0x50, register blocks 0x51, reset 0x12
//         (VendorSet; the timer is recorded), register access 0xFF52 (TLV class 0x0A).
// A CR-space packet whose announced count does not fit its payload is a protocol
// violation; what fits is still served. Injected faults (FaultPlan::Mad) win over
// everything; register statuses come from FaultPlan::RegisterStatus as on the other
// roads (on the vendor register road a register status is answered as the MAD status,
// in the form a reader translates back: busy in the busy bit, class, method, register and
// parameter refusals as the status codes 1, 3, 5 and 7; any other status as it is).
#ifndef BRENMOOR_SIM_MAD_FIRMWARE_H
#define BRENMOOR_SIM_MAD_FIRMWARE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/fault_plan.h"
#include "sim/journal.h"

namespace sim {

class Device;

constexpr uint8_t kNodeTypeCa = 1;
constexpr uint8_t kNodeTypeSwitch = 2;
// MAD status of a busy node (the semaphore held by another key).
constexpr uint16_t kMadStatusBusy = 0x0001;
// MAD status of an attribute or method the node does not support (code 3).
constexpr uint16_t kMadStatusUnsupported = 0x000C;
// MAD status of a request the node cannot read (code 7).
constexpr uint16_t kMadStatusBadData = 0x001C;

struct MadFirmwareOptions {
  uint8_t node_type = kNodeTypeCa;
  uint16_t lid = 5;
  uint64_t port_guid = 0x0002c90300a1b2c5ull;
  bool enhanced_port0 = false;         // switches: managed
  bool register_access = true;         // capability bit 20
  bool sw_reset = true;                // capability bit 25
  uint16_t semaphore_max_address = 1;  // 0: the node offers no semaphore
};

struct MadOutcome {
  enum class Kind { kAnswered,
                    kMadStatus,
                    kNoAnswer };
  Kind kind = Kind::kAnswered;
  uint16_t mad_status = 0;
};

class MadFirmware {
 public:
  MadFirmware(Device &device, const MadFirmwareOptions &options = {});
  MadFirmware(const MadFirmware &) = delete;
  MadFirmware &operator=(const MadFirmware &) = delete;

  // One MAD. `mgmt_class` 0x01 or 0x81 for SMPs (64 data bytes), 0x0A for vendor calls
  // (232 payload bytes from the key) and the class-0x0A register MAD (224 bytes).
  MadOutcome Handle(uint8_t mgmt_class, uint8_t method, uint16_t attribute, uint32_t modifier,
                    uint8_t *payload, size_t length);

  MadFirmwareOptions &options() { return options_; }
  // The timers of the resets received, in order.
  const std::vector<uint32_t> &Resets() const { return resets_; }
  // The key of the held semaphore, 0 when it is free.
  uint32_t SemaphoreKey() const { return semaphore_key_; }
  // Another holder takes the semaphore (the next lock is answered busy).
  void HoldSemaphore(uint32_t key) { semaphore_key_ = key; }

 private:
  MadOutcome Smp(uint8_t method, uint16_t attribute, uint32_t modifier, uint8_t *payload,
                 size_t length);
  MadOutcome Vendor(uint8_t method, uint16_t attribute, uint32_t modifier, uint8_t *payload,
                    size_t length);
  MadOutcome CrSpace(uint8_t method, uint32_t modifier, uint8_t *data, size_t room);
  MadOutcome RegisterFrame(uint8_t tlv_class, uint8_t *payload, size_t length);
  MadOutcome RegisterBlock(uint8_t method, uint16_t reg_id, uint8_t *payload, size_t length);
  MadOutcome Semaphore(uint8_t *data, size_t length);
  uint32_t IcmdSemaphoreAddress();

  Device &device_;
  MadFirmwareOptions options_;
  AccessorId accessor_;
  std::vector<uint32_t> resets_;
  uint32_t semaphore_key_ = 0;
  uint32_t next_key_ = 0x5A000001;
  // A vendor register access in blocks: the image read by block 0 of a GET, or the blocks
  // of a SET gathered until its last one.
  uint16_t block_reg_ = 0;
  uint8_t block_method_ = 0;
  std::vector<uint8_t> block_image_;
};

}  // namespace sim

#endif
