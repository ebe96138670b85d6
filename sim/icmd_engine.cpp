// The simulated adapter's ICMD engine: control word, mailbox and semaphores in both layouts.
#include "sim/icmd_engine.h"

#include <stdexcept>
#include <string>

#include "sim/be_bytes.h"
#include "sim/device.h"
#include "sim/device_data_set.h"

namespace sim {

// Runs ICMD commands for a host that reaches one control word and one mailbox through two register
// layouts, by hooks that Install places in the device's spaces. Both layouts work on the same
// State, but each has its own semaphore. A host takes the semaphore, fills the mailbox, writes the
// control word with busy set, reads it until busy clears, reads the reply and frees the semaphore.
// Those control-word reads drive the command: there is no timer or thread here. A breach of this
// order is reported to the device's protocol checker.
IcmdCrAddresses SimulatedAdapterCrAddresses() {
  // If the lambda throws, the static stays uninitialised and the next call tries the file again.
  static const IcmdCrAddresses addresses = [] {
    IcmdCrAddresses a{};
    std::string error;
    if (!ReadIcmdCrAddresses(DataSetDirBesideExecutable(), kSimulatedHwId, &a, &error))
      throw std::runtime_error("simulated adapter: " + error);
    return a;
  }();
  return addresses;
}

IcmdEngine::IcmdEngine(Device &device, const IcmdOptions &options)
    : device_(device), options_(options) {
  state_.mailbox.assign(kMailboxBytes, 0);
}

// The hooks capture this, so the engine must live as long as the device can still call them.
void IcmdEngine::Install() {
  const IcmdCrAddresses &cr = options_.cr;
  const uint32_t mailbox = options_.cr_mailbox_address & 0xFFFFFF;
  for (uint32_t a : {cr.cmd_ptr_address, cr.version_address, cr.semaphore_address,
                     cr.static_cfg_not_done_address}) {
    // With the mailbox at 0xE1000 the control word is at 0xE13FC, so addresses 0xE1000 to 0xE13FF
    // are refused. The check comes before the first Poke, so a throw leaves the device as it was.
    if (a >= mailbox && a < mailbox + kCrControlOffset + 4)
      throw std::invalid_argument("ICMD mailbox covers address " + std::to_string(a));
  }

  // CR-space mode: plain words the host reads, then the hooked ones.
  device_.Poke(kSpaceCr, cr.cmd_ptr_address, (uint32_t{options_.cmd_ptr_junk} << 24) | mailbox);
  // The mask keeps the shift below the word's 32 bits; version 1 at bit offset 24 gives
  // 0x01000000.
  device_.Poke(kSpaceCr, cr.version_address,
               uint32_t{options_.version} << (cr.version_bit_offset & 31u));
  AddressSpace &crspace = device_.Space(kSpaceCr);
  crspace.HookRange(
      mailbox, mailbox + kCrControlOffset,
      [this, mailbox](uint32_t a, AccessorId who) {
        // Byte address to word index: mailbox + 0x10 is word 4.
        return MailboxRead(View::kCrSpace, (a - mailbox) / 4, who);
      },
      [this, mailbox](uint32_t a, uint32_t v, AccessorId who) {
        MailboxWrite(View::kCrSpace, (a - mailbox) / 4, v, who);
      });
  crspace.HookWord(
      mailbox + kCrControlOffset,
      [this](uint32_t, AccessorId who) { return ControlRead(View::kCrSpace, who); },
      [this](uint32_t, uint32_t v, AccessorId who) { ControlWrite(View::kCrSpace, v, who); });
  crspace.HookWord(
      cr.semaphore_address, [this](uint32_t, AccessorId who) { return CrSemRead(who); },
      [this](uint32_t, uint32_t v, AccessorId who) { CrSemWrite(v, who); });

  // VSEC mode.
  device_.Poke(kSpaceIcmd, kVsecMaxCmdSizeAddress, options_.vsec_max_cmd_size);
  AddressSpace &icmd = device_.Space(kSpaceIcmd);
  icmd.HookWord(
      kVsecControlAddress,
      [this](uint32_t, AccessorId who) { return ControlRead(View::kVsec, who); },
      [this](uint32_t, uint32_t v, AccessorId who) { ControlWrite(View::kVsec, v, who); });
  icmd.HookRange(
      kVsecMailboxAddress, kVsecMailboxAddress + kMailboxBytes,
      [this](uint32_t a, AccessorId who) {
        return MailboxRead(View::kVsec, (a - kVsecMailboxAddress) / 4, who);
      },
      [this](uint32_t a, uint32_t v, AccessorId who) {
        MailboxWrite(View::kVsec, (a - kVsecMailboxAddress) / 4, v, who);
      });
  device_.Space(kSpaceSemaphore)
      .HookWord(
          kVsecSemaphoreAddress, [this](uint32_t, AccessorId) { return VsecSemRead(); },
          [this](uint32_t, uint32_t v, AccessorId who) { VsecSemWrite(v, who); });
}

void IcmdEngine::SetOpcodeHandler(uint16_t opcode, OpcodeHandler handler) {
  handlers_[opcode] = std::move(handler);
}

// Ticket 0 becomes 1 because a 0 read would look like a free semaphore. Each semaphore counts its
// own tries: with 2, two takes are refused and the third succeeds. A host's current hold is
// overwritten without counting as a release.
void IcmdEngine::HoldSemaphores(uint32_t ticket, int tries) {
  Semaphore foreign{true, true, tries, ticket ? ticket : 1u, 0};
  state_.vsec_sem = foreign;
  state_.cr_sem = foreign;
}

void IcmdEngine::SetStaticConfigNotDone(bool not_done) {
  const IcmdCrAddresses &cr = options_.cr;
  uint32_t bit = 1u << (cr.static_cfg_not_done_offset & 31u);
  uint32_t word = device_.Peek(kSpaceCr, cr.static_cfg_not_done_address);
  device_.Poke(kSpaceCr, cr.static_cfg_not_done_address, not_done ? word | bit : word & ~bit);
}

// Looks only at the semaphore of the view in use, so holding the VSEC one does not cover a
// CR-space access. It reports and returns; the caller still carries out the access.
void IcmdEngine::CheckHeld(View view, AccessorId who, const char *what) {
  const Semaphore &sem = view == View::kVsec ? state_.vsec_sem : state_.cr_sem;
  if (sem.held && !sem.foreign && sem.holder == who) return;
  device_.protocol().Violation(std::string("ICMD ") + what +
                               (view == View::kVsec ? " (VSEC mode)" : " (CR-space mode)") +
                               " by accessor " + std::to_string(who) +
                               " without holding the ICMD semaphore");
}

uint32_t IcmdEngine::ControlRead(View view, AccessorId who) {
  CheckHeld(view, who, "control word read");
  // With completion_reads 2, the first two reads after go return busy and the third completes the
  // command and returns its result.
  if ((state_.control & kIcmdBusy) && state_.completion_reads != kNeverCompletes) {
    if (state_.reads_left == 0)
      Complete();
    else
      --state_.reads_left;
  }
  return state_.control;
}

void IcmdEngine::ControlWrite(View view, uint32_t value, AccessorId who) {
  CheckHeld(view, who, "control word write");
  if (state_.control & kIcmdBusy) {
    if (value & kIcmdBusy) device_.protocol().Violation("ICMD go while a command is running");
    return;  // a running command ignores the host
  }
  // A write without busy is stored and starts nothing, so a host can set the opcode first and go
  // in a second write.
  state_.control = value;
  if (!(value & kIcmdBusy)) return;
  CheckGo(value);
  // Go: the previous command must have been followed by a release.
  if (state_.commands_started > 0 && state_.releases == state_.releases_at_last_go)
    device_.protocol().Violation("ICMD command started without releasing the semaphore "
                                 "after the previous command");
  ++state_.commands_started;
  state_.go_accessor = who;
  // Snapshot for the next go and for CheckEndState: if the count is still the same then, no host
  // release followed this command.
  state_.releases_at_last_go = state_.releases;
  state_.reads_left = state_.completion_reads;
  // With 0 the command finishes inside the go write, so the first read already shows the status.
  if (state_.completion_reads == 0) Complete();
}

void IcmdEngine::Complete() {
  uint16_t opcode = static_cast<uint16_t>(state_.control >> 16);
  uint8_t status;
  // An injected status takes the handler's place, so the mailbox still holds the request.
  if (auto injected = device_.faults().TakeIcmdStatus(opcode)) {
    status = *injected;
  } else {
    auto it = handlers_.find(opcode);
    status = it == handlers_.end() ? kIcmdStatusInvalidOpcode : it->second(state_.mailbox);
  }
  // Clears busy and the old status but keeps the opcode: 0x90010001 with status 3 becomes
  // 0x90010300.
  state_.control = (state_.control & ~(kIcmdBusy | 0xFF00u)) | (uint32_t{status} << 8);
  ++state_.commands_completed;
  JournalEntry e{JournalEntry::Kind::kIcmdCommand};
  // The accessor that wrote go, which need not be the one whose read completed the command.
  e.accessor = state_.go_accessor;
  e.opcode = opcode;
  e.status = status;
  e.ok = status == 0;
  device_.journal().Add(e);
}

uint32_t IcmdEngine::MailboxRead(View view, uint32_t index, AccessorId who) {
  CheckHeld(view, who, "mailbox read");
  CheckIdle("mailbox read");
  // The last valid index of the 4096-byte mailbox is 1023; index 1024 would end at byte 4100 and
  // reads as 0.
  if (index * 4 + 4 > state_.mailbox.size()) return 0;
  return LoadBe32(&state_.mailbox[index * 4]);
}

void IcmdEngine::MailboxWrite(View view, uint32_t index, uint32_t value, AccessorId who) {
  CheckHeld(view, who, "mailbox write");
  CheckIdle("mailbox write");
  state_.mailbox_written = true;
  if (index * 4 + 4 > state_.mailbox.size()) return;
  StoreBe32(&state_.mailbox[index * 4], value);
}

// A host writes its ticket and reads it back: its own value means it holds the semaphore, another
// value means someone else does.
uint32_t IcmdEngine::VsecSemRead() { return state_.vsec_sem.held ? state_.vsec_sem.ticket : 0; }

void IcmdEngine::VsecSemWrite(uint32_t value, AccessorId who) {
  if (value == 0) {
    CheckRelease(state_.vsec_sem, who, "VSEC mode");
    Release(state_.vsec_sem);
    return;
  }
  if (state_.vsec_sem.foreign) {
    // One more failed take; the other party lets go after its last counted try.
    ++state_.refused_takes;
    // The try that uses up the count is itself still refused; only the next write can take the
    // semaphore.
    if (state_.vsec_sem.foreign_tries != kForever && --state_.vsec_sem.foreign_tries <= 0)
      state_.vsec_sem = Semaphore{};
    return;
  }
  if (!state_.vsec_sem.held) {
    // The ticket is what the host reads back, while CheckHeld and CheckRelease go by the accessor.
    state_.vsec_sem = Semaphore{true, false, 0, value, who};
    return;
  }
  // Held: the same ticket keeps it, another ticket is ignored.
  if (state_.vsec_sem.ticket != value) ++state_.refused_takes;
}

uint32_t IcmdEngine::CrSemRead(AccessorId who) {
  if (state_.cr_sem.foreign) {
    ++state_.refused_takes;
    // Saved before the reset below, since returning the cleared ticket, 0, would tell the host
    // that it had taken the semaphore.
    uint32_t seen = state_.cr_sem.ticket;
    if (state_.cr_sem.foreign_tries != kForever && --state_.cr_sem.foreign_tries <= 0)
      state_.cr_sem = Semaphore{};
    return seen;
  }
  // Even the holder gets 1 when it reads again, and that counts as a refused take.
  if (state_.cr_sem.held) {
    ++state_.refused_takes;
    return 1;
  }
  state_.cr_sem = Semaphore{true, false, 0, 0, who};
  return 0;
}

void IcmdEngine::CrSemWrite(uint32_t value, AccessorId who) {
  if (value != 0) return;
  CheckRelease(state_.cr_sem, who, "CR-space mode");
  Release(state_.cr_sem);
}

// Only the holder frees a semaphore; a free one may be written 0 by anyone.
void IcmdEngine::CheckRelease(const Semaphore &sem, AccessorId who, const char *which) {
  if (sem.held && (sem.foreign || sem.holder != who))
    device_.protocol().Violation(std::string("ICMD semaphore (") + which + ") released by accessor " +
                                 std::to_string(who) + ", which does not hold it");
}

// The mailbox belongs to the device while a command runs.
void IcmdEngine::CheckIdle(const char *what) {
  if (state_.control & kIcmdBusy)
    device_.protocol().Violation(std::string("ICMD ") + what + " while a command is running");
}

// A go starts the command in the mailbox: one written since the last command, unless the
// buffer travels in the DMA page.
void IcmdEngine::CheckGo(uint32_t value) {
  if (!state_.mailbox_written && !(value & kIcmdDma))
    device_.protocol().Violation("ICMD go without a mailbox write since the last command");
  state_.mailbox_written = false;
}

void IcmdEngine::Release(Semaphore &sem) {
  // Clearing a free semaphore or the injected party's hold does not count, so neither can stand
  // for the release owed after a command.
  if (sem.held && !sem.foreign) ++state_.releases;
  sem = Semaphore{};
}

bool IcmdEngine::RestoreState(const State &state) {
  // The mailbox keeps the size set in the constructor, which matches the range hooked for the VSEC
  // view.
  if (state.mailbox.size() != state_.mailbox.size()) return false;
  state_ = state;
  return true;
}

// A hold by the injected party is no fault of the host and is not listed.
void IcmdEngine::CheckEndState(std::vector<std::string> *violations) const {
  if (state_.vsec_sem.held && !state_.vsec_sem.foreign)
    violations->push_back("ICMD semaphore (VSEC mode) still held by accessor " +
                          std::to_string(state_.vsec_sem.holder));
  if (state_.cr_sem.held && !state_.cr_sem.foreign)
    violations->push_back("ICMD semaphore (CR-space mode) still held by accessor " +
                          std::to_string(state_.cr_sem.holder));
  if (state_.commands_started > 0 && state_.releases == state_.releases_at_last_go)
    violations->push_back("ICMD semaphore not released after the last command");
}

}  // namespace sim
