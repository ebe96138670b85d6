// The adapter's ICMD engine: one control word, one mailbox and the semaphores that guard
// them, seen through both layouts a host may use.
//
// VSEC mode (reached through the configuration-space gateway or the driver's address-space
// requests): control word at 0 and mailbox at 0x100000 of space 3, the largest command size
// at 0x1000 of space 3, the semaphore at 0 of space 10. The semaphore takes a nonzero ticket
// when free and keeps it when the same ticket is written again; writing 0 frees it.
//
// CR-space mode (CR space, space 2): a command-pointer word whose low 24 bits give the
// mailbox (its top byte holds junk the host must mask off), the control word at mailbox +
// 0x3FC, a version word, a static-configuration-not-done word and a semaphore taken by
// reading it (0 read means taken; writing 0 frees it).
//
// The control word holds busy (bit 0), the status (bits 8-15) and the opcode (bits 16-31).
// Writing the opcode does not set busy; a write with busy set while idle (go) starts the
// command, which completes after a configurable number of control-word reads.
#ifndef BRENMOOR_SIM_ICMD_ENGINE_H
#define BRENMOOR_SIM_ICMD_ENGINE_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/journal.h"

namespace sim {

class Device;

// The simulated adapter's hardware id, from the project's hardware-id table.
constexpr uint16_t kSimulatedHwId = HW_ID_SIMULATED_ADAPTER;

// The six CR-space-mode addresses a device-information entry gives for the adapter.
struct IcmdCrAddresses {
  uint32_t cmd_ptr_address;
  uint32_t version_address;
  uint32_t version_bit_offset;
  uint32_t semaphore_address;
  uint32_t static_cfg_not_done_address;
  uint32_t static_cfg_not_done_offset;
};

// The simulated adapter's addresses from the project's device-information file beside the
// running executable (read once); throws std::runtime_error when the file cannot be read.
IcmdCrAddresses SimulatedAdapterCrAddresses();

struct IcmdOptions {
  IcmdCrAddresses cr = SimulatedAdapterCrAddresses();
  // Below 2^24, as the command pointer carries it; the mailbox and control word (0x400
  // bytes) must not cover any of the addresses above.
  uint32_t cr_mailbox_address = 0x0E1000;
  uint8_t cmd_ptr_junk = 0xA5;       // top byte of the command-pointer word
  uint32_t vsec_max_cmd_size = 832;  // the word at 0x1000 of space 3
  uint8_t version = 1;               // the 8-bit version field
  bool dma_supported = false;        // answer of the DMA query (opcode 0x8400)
};

constexpr uint32_t kSpaceCr = 2;
constexpr uint32_t kSpaceIcmd = 3;
constexpr uint32_t kSpaceSemaphore = 10;

constexpr uint32_t kVsecControlAddress = 0;
constexpr uint32_t kVsecMaxCmdSizeAddress = 0x1000;
constexpr uint32_t kVsecMailboxAddress = 0x100000;
constexpr uint32_t kVsecSemaphoreAddress = 0;
constexpr uint32_t kCrControlOffset = 0x3FC;  // control word = mailbox + this
constexpr uint32_t kMailboxBytes = 4096;      // VSEC view; the CR view shows the first 0x3FC

constexpr uint32_t kIcmdBusy = 1u << 0;
constexpr uint32_t kIcmdDma = 1u << 1;  // the buffer travels in the DMA page, not the mailbox
constexpr uint16_t kOpcodeAccessRegister = 0x9001;
constexpr uint16_t kOpcodeDmaQuery = 0x8400;
constexpr uint8_t kIcmdStatusInvalidOpcode = 1;

constexpr int kNeverCompletes = -1;

class IcmdEngine {
 public:
  // Rewrites the mailbox with the reply; returns the ICMD status.
  using OpcodeHandler = std::function<uint8_t(std::vector<uint8_t> &mailbox)>;

  IcmdEngine(Device &device, const IcmdOptions &options);
  IcmdEngine(const IcmdEngine &) = delete;
  IcmdEngine &operator=(const IcmdEngine &) = delete;

  // Registers the engine's words in the device's spaces 2, 3 and 10. Throws
  // std::invalid_argument when the CR-space mailbox covers one of the other addresses.
  void Install();

  void SetOpcodeHandler(uint16_t opcode, OpcodeHandler handler);
  // Control-word reads that still show busy after go: 0, N or kNeverCompletes. A command
  // already running then completes after `reads` more reads.
  void SetCompletionReads(int reads) { state_.completion_reads = state_.reads_left = reads; }
  // Both semaphores are held by someone else with `ticket` (nonzero) for `tries` take
  // attempts (kForever: until the host clears it by writing 0).
  void HoldSemaphores(uint32_t ticket, int tries);
  void SetStaticConfigNotDone(bool not_done);

  const IcmdOptions &options() const { return options_; }
  uint32_t ControlWord() const { return state_.control; }
  const std::vector<uint8_t> &Mailbox() const { return state_.mailbox; }
  std::vector<uint8_t> &MutableMailbox() { return state_.mailbox; }
  bool VsecSemaphoreHeld() const { return state_.vsec_sem.held; }
  bool CrSemaphoreHeld() const { return state_.cr_sem.held; }
  uint32_t CommandsCompleted() const { return state_.commands_completed; }
  // Take attempts (of either semaphore) that found it held by another party: each one is a
  // wait of the host that made it.
  uint64_t RefusedTakes() const { return state_.refused_takes; }

  // End-of-run rules: semaphores free, the last command followed by a release.
  void CheckEndState(std::vector<std::string> *violations) const;

  struct Semaphore {
    bool held = false;
    bool foreign = false;  // held by the injected other party
    int foreign_tries = 0;
    uint32_t ticket = 0;
    AccessorId holder = 0;
  };
  // Everything a host's accesses change (saving and restoring a device's state; the
  // options and opcode handlers stay).
  struct State {
    std::vector<uint8_t> mailbox;
    uint32_t control = 0;
    int completion_reads = 0;
    int reads_left = 0;
    AccessorId go_accessor = 0;
    Semaphore vsec_sem;
    Semaphore cr_sem;
    uint64_t releases = 0;
    uint64_t releases_at_last_go = 0;
    uint64_t refused_takes = 0;
    uint32_t commands_started = 0;
    uint32_t commands_completed = 0;
    bool mailbox_written = false;  // since the last go
  };
  const State &SaveState() const { return state_; }
  // A mailbox of another size than the engine's is refused (false, nothing changed).
  bool RestoreState(const State &state);

 private:
  enum class View { kVsec,
                    kCrSpace };

  uint32_t ControlRead(View view, AccessorId who);
  void ControlWrite(View view, uint32_t value, AccessorId who);
  uint32_t MailboxRead(View view, uint32_t index, AccessorId who);
  void MailboxWrite(View view, uint32_t index, uint32_t value, AccessorId who);
  uint32_t VsecSemRead();
  void VsecSemWrite(uint32_t value, AccessorId who);
  uint32_t CrSemRead(AccessorId who);
  void CrSemWrite(uint32_t value, AccessorId who);
  void Release(Semaphore &sem);
  void CheckHeld(View view, AccessorId who, const char *what);
  // Protocol rules beyond holding the semaphore.
  void CheckRelease(const Semaphore &sem, AccessorId who, const char *which);
  void CheckIdle(const char *what);
  void CheckGo(uint32_t value);
  void Complete();

  Device &device_;
  IcmdOptions options_;
  std::map<uint16_t, OpcodeHandler> handlers_;
  State state_;
};

}  // namespace sim

#endif
