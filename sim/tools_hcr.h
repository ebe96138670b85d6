// The tools command interface of the older adapter generation, in CR space:
//
//   0x80780  the tools HCR, seven words: input parameter high and low, input modifier,
//            output parameter high and low, token (bits 16-31), and word 6 with the opcode
//            (bits 0-11), opcode modifier (12-15), go (23) and status (24-31);
//   0xE0000  the CR mailbox, 288 bytes (one storage with the mailbox the mailbox commands
//            reach);
//   0xF03BC  the flash semaphore: a read of 0 takes it (later reads see 1), writing 0
//            frees it.
//
// Writing word 6 with go set starts a command, which completes after a configurable number
// of word-6 reads. Opcodes: 0x70 writes 8 mailbox bytes at the word index in the input
// modifier (bytes 0-3 from the low half of the input parameter, 4-7 from the high half,
// each big-endian), 0x71 reads 8 into the output parameter the same way, 0x3B runs the
// access-register frame in the mailbox (input modifier 1: put there through the CR
// mailbox; 0: through the mailbox commands). Any other opcode answers status 2.
//
// Protocol rules watched: the HCR and the CR mailbox are touched only by the holder of the
// flash semaphore; words 3 and 4 are written 0 and word 5 has bits 0-15 clear; mailbox
// chunks are written in ascending order from index 0 within one hold, and an
// access-register command through the mailbox commands follows all 36 of them; the
// semaphore is released only by its holder and is free at the end.
#ifndef BRENMOOR_SIM_TOOLS_HCR_H
#define BRENMOOR_SIM_TOOLS_HCR_H

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/journal.h"

namespace sim {

class Device;

constexpr uint32_t kToolsHcrAddress = 0x80780;
constexpr uint32_t kToolsHcrWords = 7;
constexpr uint32_t kToolsHcrControl = kToolsHcrAddress + 0x18;
constexpr uint32_t kToolsFlashSemaphore = 0xF03BC;
constexpr uint32_t kToolsCrMailbox = 0xE0000;
constexpr size_t kToolsMailboxBytes = 288;
constexpr uint32_t kToolsMailboxChunks = kToolsMailboxBytes / 8;

constexpr uint32_t kToolsGo = 1u << 23;
constexpr uint16_t kToolsOpcodeAccessRegister = 0x3B;
constexpr uint16_t kToolsOpcodeMailboxWrite = 0x70;
constexpr uint16_t kToolsOpcodeMailboxRead = 0x71;
constexpr uint8_t kToolsStatusBadOperation = 2;

struct ToolsOptions {
  bool cr_mailbox_drops_writes = false;  // the CR mailbox ignores writes (probe fails)
};

// True for the hardware ids of the older generation, whose adapters have this interface.
bool HasToolsInterface(uint16_t hw_id);

class ToolsHcr {
 public:
  ToolsHcr(Device &device, const ToolsOptions &options);
  ToolsHcr(const ToolsHcr &) = delete;
  ToolsHcr &operator=(const ToolsHcr &) = delete;

  // Registers the words in the device's CR space; later hooks than the ICMD engine's, so
  // the CR mailbox covers what lies beneath it.
  void Install();
  bool installed() const { return installed_; }

  // Word-6 reads that still show go after a command was posted: 0, N or kNeverCompletes.
  void SetCompletionReads(int reads) { state_.completion_reads = reads; }
  // Go shows set from now on, before any command (a device that never takes one).
  void SetGoStuck(bool stuck) { state_.go_stuck = stuck; }
  // The flash semaphore is held by someone else for `reads` take attempts (kForever: until
  // the host writes 0 to it).
  void HoldFlashSemaphore(int reads);

  bool FlashSemaphoreHeld() const { return state_.semaphore.held; }
  const std::vector<uint8_t> &Mailbox() const { return state_.mailbox; }
  uint32_t Word(uint32_t index) const { return state_.hcr.at(index); }

  void CheckEndState(std::vector<std::string> *violations) const;

  struct Semaphore {
    bool held = false;
    bool foreign = false;
    int foreign_reads = 0;
    AccessorId holder = 0;
  };
  // Everything a host's accesses change (saving and restoring a device's state).
  struct State {
    std::array<uint32_t, kToolsHcrWords> hcr{};
    std::vector<uint8_t> mailbox = std::vector<uint8_t>(kToolsMailboxBytes, 0);
    int completion_reads = 0;
    int reads_left = 0;
    bool go_stuck = false;
    AccessorId go_accessor = 0;
    Semaphore semaphore;
    uint32_t chunks_in_hold = 0;  // mailbox chunks written in order since the take
  };
  const State &SaveState() const { return state_; }
  // A mailbox of another size is refused (false, nothing changed).
  bool RestoreState(const State &state);

 private:
  uint32_t HcrRead(uint32_t index, AccessorId who);
  void HcrWrite(uint32_t index, uint32_t value, AccessorId who);
  uint32_t MailboxRead(uint32_t index, AccessorId who);
  void MailboxWrite(uint32_t index, uint32_t value, AccessorId who);
  uint32_t SemaphoreRead(AccessorId who);
  void SemaphoreWrite(uint32_t value, AccessorId who);
  void CheckHeld(AccessorId who, const char *what);
  void Complete();
  uint8_t Execute(uint16_t opcode, uint32_t input_modifier);
  bool Busy() const { return (state_.hcr[6] & kToolsGo) != 0; }

  Device &device_;
  ToolsOptions options_;
  bool installed_ = false;
  State state_;
};

}  // namespace sim

#endif
