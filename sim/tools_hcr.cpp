// The tools command interface of the older adapter generation, in CR space.
#include "sim/tools_hcr.h"

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/access_register.h"
#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {

// Emulates a command register block, a mailbox and a semaphore through CR-space hooks. A host
// takes the semaphore by reading it, fills the parameter words, then writes word 6 with the go
// bit; the command completes inside that write or on a later poll of word 6, which then carries
// the status. Register frames travel in the mailbox, filled through its CR window or by chunk
// commands. Semaphore, command words, mailbox and chunk count live together in state_, which can
// be restored as a whole. Protocol mistakes are reported without blocking the access.
constexpr uint32_t kOpcodeMask = 0xFFF;
constexpr uint32_t kStatusShift = 24;
constexpr uint32_t kStatusMask = 0xFFu << kStatusShift;

}  // namespace

bool HasToolsInterface(uint16_t hw_id) {
  const uint32_t older[] = HW_IDS_OLDER_TOOLS_CMDIF;
  for (uint32_t id : older)
    if (id == hw_id) return true;
  return false;
}

ToolsHcr::ToolsHcr(Device &device, const ToolsOptions &options)
    : device_(device), options_(options) {}

void ToolsHcr::Install() {
  AddressSpace &cr = device_.Space(kSpaceCr);
  // The hooks turn byte addresses into word indexes, so the word at offset 0x18 arrives as index
  // 6.
  cr.HookRange(
      kToolsHcrAddress, kToolsHcrAddress + 4 * kToolsHcrWords,
      [this](uint32_t a, AccessorId who) { return HcrRead((a - kToolsHcrAddress) / 4, who); },
      [this](uint32_t a, uint32_t v, AccessorId who) {
        HcrWrite((a - kToolsHcrAddress) / 4, v, who);
      });
  cr.HookRange(
      kToolsCrMailbox, kToolsCrMailbox + kToolsMailboxBytes,
      [this](uint32_t a, AccessorId who) { return MailboxRead((a - kToolsCrMailbox) / 4, who); },
      [this](uint32_t a, uint32_t v, AccessorId who) {
        MailboxWrite((a - kToolsCrMailbox) / 4, v, who);
      });
  cr.HookWord(
      kToolsFlashSemaphore, [this](uint32_t, AccessorId who) { return SemaphoreRead(who); },
      [this](uint32_t, uint32_t v, AccessorId who) { SemaphoreWrite(v, who); });
  installed_ = true;
}

void ToolsHcr::HoldFlashSemaphore(int reads) {
  // This replaces whatever hold exists, so an accessor that had the semaphore is then reported on
  // its next access.
  state_.semaphore = Semaphore{true, true, reads, 0};
}

void ToolsHcr::CheckHeld(AccessorId who, const char *what) {
  const Semaphore &sem = state_.semaphore;
  if (sem.held && !sem.foreign && sem.holder == who) return;
  device_.protocol().Violation(std::string("tools ") + what + " by accessor " +
                               std::to_string(who) + " without holding the flash semaphore");
}

uint32_t ToolsHcr::HcrRead(uint32_t index, AccessorId who) {
  CheckHeld(who, "HCR read");
  if (index != 6) return state_.hcr[index];
  if (state_.go_stuck) return state_.hcr[6] | kToolsGo;
  // Completion is driven by polling word 6; reads of other words do not count. With
  // completion_reads at 2, two polls count down and the third completes the command and returns
  // its status.
  if (Busy() && state_.completion_reads != kNeverCompletes) {
    if (state_.reads_left == 0)
      Complete();
    else
      --state_.reads_left;
  }
  return state_.hcr[6];
}

void ToolsHcr::HcrWrite(uint32_t index, uint32_t value, AccessorId who) {
  CheckHeld(who, "HCR write");
  if ((index == 3 || index == 4) && value != 0)
    device_.protocol().Violation("tools HCR output parameter word " + std::to_string(index) +
                                 " written " + std::to_string(value) + ", not 0");
  if (index == 5 && (value & 0xFFFFu) != 0)
    device_.protocol().Violation("tools HCR token word written with bits 0-15 set: " +
                                 std::to_string(value));
  // The checks above still report during a running command, but the value is dropped, so the
  // parameters cannot change before Complete() reads them.
  if (Busy() || state_.go_stuck) return;  // a running command ignores the host
  // Stored before the go test because Complete() takes the opcode from word 6. Parameters must be
  // in place by then, as a command with no delay runs within this write.
  state_.hcr[index] = value;
  if (index != 6 || !(value & kToolsGo)) return;
  // Kept for the journal, since the accessor whose poll completes the command may be a different
  // one.
  state_.go_accessor = who;
  state_.reads_left = state_.completion_reads;
  if (state_.completion_reads == 0) Complete();
}

void ToolsHcr::Complete() {
  const uint16_t opcode = static_cast<uint16_t>(state_.hcr[6] & kOpcodeMask);
  const uint32_t input_modifier = state_.hcr[2];
  uint8_t status;
  // An injected status replaces execution altogether: the mailbox and chunk count stay as they
  // were.
  if (auto injected = device_.faults().TakeToolsStatus(opcode))
    status = *injected;
  else
    status = Execute(opcode, input_modifier);
  // Clears the go bit and the previous status but keeps the opcode; status 3, for instance, puts
  // 0x03 in bits 24-31.
  state_.hcr[6] = (state_.hcr[6] & ~(kToolsGo | kStatusMask)) | (uint32_t{status} << kStatusShift);
  JournalEntry e{JournalEntry::Kind::kToolsCommand};
  e.accessor = state_.go_accessor;
  e.opcode = opcode;
  e.value = input_modifier;
  e.status = status;
  e.ok = status == 0;
  device_.journal().Add(e);
}

uint8_t ToolsHcr::Execute(uint16_t opcode, uint32_t input_modifier) {
  std::vector<uint8_t> &mailbox = state_.mailbox;
  // The modifier counts 32-bit words and a chunk is two of them, hence the even values: modifier 4
  // addresses mailbox bytes 16-23.
  const bool chunk_fits = input_modifier % 2 == 0 && input_modifier < 2 * kToolsMailboxChunks;
  switch (opcode) {
    case kToolsOpcodeMailboxWrite:
      if (!chunk_fits) return kToolsStatusBadOperation;
      // Chunks are expected in order within one hold, at 0, 2, 4 and so on. One out of order is
      // still stored and counted.
      if (input_modifier != 2 * state_.chunks_in_hold)
        device_.protocol().Violation("tools mailbox chunk written at word index " +
                                     std::to_string(input_modifier) + ", expected " +
                                     std::to_string(2 * state_.chunks_in_hold));
      ++state_.chunks_in_hold;
      // Word 1 holds the chunk's first four bytes and word 0 the next four; the read command
      // mirrors this with words 4 and 3.
      StoreBe32(&mailbox[input_modifier * 4], state_.hcr[1]);
      StoreBe32(&mailbox[input_modifier * 4 + 4], state_.hcr[0]);
      return 0;
    case kToolsOpcodeMailboxRead:
      if (!chunk_fits) return kToolsStatusBadOperation;
      state_.hcr[4] = LoadBe32(&mailbox[input_modifier * 4]);
      state_.hcr[3] = LoadBe32(&mailbox[input_modifier * 4 + 4]);
      return 0;
    case kToolsOpcodeAccessRegister:
      if (input_modifier > 1) return kToolsStatusBadOperation;
      // Modifier 0 expects the mailbox to have been filled by chunk commands in this hold;
      // modifier 1 skips that check, as CR window writes do not raise the count.
      if (input_modifier == 0 && state_.chunks_in_hold != kToolsMailboxChunks)
        device_.protocol().Violation("tools access-register command after " +
                                     std::to_string(state_.chunks_in_hold) +
                                     " mailbox chunks, not all 36");
      return HandleAccessRegisterFrame(device_, mailbox);
    default:
      return kToolsStatusBadOperation;
  }
}

uint32_t ToolsHcr::MailboxRead(uint32_t index, AccessorId who) {
  CheckHeld(who, "CR mailbox read");
  return LoadBe32(&state_.mailbox[index * 4]);
}

void ToolsHcr::MailboxWrite(uint32_t index, uint32_t value, AccessorId who) {
  CheckHeld(who, "CR mailbox write");
  // With the option set, the write vanishes without a report, while chunk commands can still
  // change the mailbox.
  if (!options_.cr_mailbox_drops_writes) StoreBe32(&state_.mailbox[index * 4], value);
}

// Reading is a test-and-set: 0 means the caller has just become the holder, 1 means it is taken,
// even when the caller itself holds it. With foreign_reads at 2, two reads return 1 and the third
// takes it.
uint32_t ToolsHcr::SemaphoreRead(AccessorId who) {
  Semaphore &sem = state_.semaphore;
  if (sem.foreign) {
    if (sem.foreign_reads != kForever && --sem.foreign_reads <= 0) sem = Semaphore{};
    return 1;
  }
  if (sem.held) return 1;
  sem = Semaphore{true, false, 0, who};
  // A new hold starts its chunk sequence afresh, but the mailbox bytes are left alone.
  state_.chunks_in_hold = 0;
  return 0;
}

void ToolsHcr::SemaphoreWrite(uint32_t value, AccessorId who) {
  if (value != 0) return;
  Semaphore &sem = state_.semaphore;
  // Release by another accessor is reported and still takes effect; a foreign hold is ended
  // without a report.
  if (sem.held && !sem.foreign && sem.holder != who)
    device_.protocol().Violation("flash semaphore released by accessor " + std::to_string(who) +
                                 ", held by accessor " + std::to_string(sem.holder));
  sem = Semaphore{};
}

bool ToolsHcr::RestoreState(const State &state) {
  // The mailbox is indexed without bounds checks elsewhere, so a state of another size is refused
  // and the current one kept.
  if (state.mailbox.size() != kToolsMailboxBytes) return false;
  state_ = state;
  return true;
}

void ToolsHcr::CheckEndState(std::vector<std::string> *violations) const {
  // A foreign hold comes from HoldFlashSemaphore(), not from a host that forgot to release, so it
  // is not counted as a leak.
  if (state_.semaphore.held && !state_.semaphore.foreign)
    violations->push_back("flash semaphore still held by accessor " +
                          std::to_string(state_.semaphore.holder));
}

}  // namespace sim
