#include "sim/icmd_engine.h"

#include <stdexcept>
#include <string>

#include "sim/be_bytes.h"
#include "sim/device.h"
#include "sim/device_data_set.h"

namespace sim {

IcmdCrAddresses SimulatedAdapterCrAddresses() {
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
    : device_(device), options_(options), mailbox_(kMailboxBytes, 0) {}

void IcmdEngine::Install() {
  const IcmdCrAddresses &cr = options_.cr;
  const uint32_t mailbox = options_.cr_mailbox_address & 0xFFFFFF;
  for (uint32_t a : {cr.cmd_ptr_address, cr.version_address, cr.semaphore_address,
                     cr.static_cfg_not_done_address}) {
    if (a >= mailbox && a < mailbox + kCrControlOffset + 4)
      throw std::invalid_argument("ICMD mailbox covers address " + std::to_string(a));
  }

  // CR-space mode: plain words the host reads, then the hooked ones.
  device_.Poke(kSpaceCr, cr.cmd_ptr_address, (uint32_t{options_.cmd_ptr_junk} << 24) | mailbox);
  device_.Poke(kSpaceCr, cr.version_address,
               uint32_t{options_.version} << (cr.version_bit_offset & 31u));
  AddressSpace &crspace = device_.Space(kSpaceCr);
  crspace.HookRange(
      mailbox, mailbox + kCrControlOffset,
      [this, mailbox](uint32_t a, AccessorId who) {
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
      [this](uint32_t, uint32_t v, AccessorId) { CrSemWrite(v); });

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

void IcmdEngine::HoldSemaphores(uint32_t ticket, int tries) {
  Semaphore foreign{true, true, tries, ticket ? ticket : 1u, 0};
  vsec_sem_ = foreign;
  cr_sem_ = foreign;
}

void IcmdEngine::SetStaticConfigNotDone(bool not_done) {
  const IcmdCrAddresses &cr = options_.cr;
  uint32_t bit = 1u << (cr.static_cfg_not_done_offset & 31u);
  uint32_t word = device_.Peek(kSpaceCr, cr.static_cfg_not_done_address);
  device_.Poke(kSpaceCr, cr.static_cfg_not_done_address, not_done ? word | bit : word & ~bit);
}

void IcmdEngine::CheckHeld(View view, AccessorId who, const char *what) {
  const Semaphore &sem = view == View::kVsec ? vsec_sem_ : cr_sem_;
  if (sem.held && !sem.foreign && sem.holder == who) return;
  device_.protocol().Violation(std::string("ICMD ") + what +
                               (view == View::kVsec ? " (VSEC mode)" : " (CR-space mode)") +
                               " by accessor " + std::to_string(who) +
                               " without holding the ICMD semaphore");
}

uint32_t IcmdEngine::ControlRead(View view, AccessorId who) {
  CheckHeld(view, who, "control word read");
  if ((control_ & kIcmdBusy) && completion_reads_ != kNeverCompletes) {
    if (reads_left_ == 0)
      Complete();
    else
      --reads_left_;
  }
  return control_;
}

void IcmdEngine::ControlWrite(View view, uint32_t value, AccessorId who) {
  CheckHeld(view, who, "control word write");
  if (control_ & kIcmdBusy) return;  // a running command ignores the host
  control_ = value;
  if (!(value & kIcmdBusy)) return;
  // Go: the previous command must have been followed by a release.
  if (commands_started_ > 0 && releases_ == releases_at_last_go_)
    device_.protocol().Violation("ICMD command started without releasing the semaphore "
                                 "after the previous command");
  ++commands_started_;
  go_accessor_ = who;
  releases_at_last_go_ = releases_;
  reads_left_ = completion_reads_;
  if (completion_reads_ == 0) Complete();
}

void IcmdEngine::Complete() {
  uint16_t opcode = static_cast<uint16_t>(control_ >> 16);
  uint8_t status;
  if (auto injected = device_.faults().TakeIcmdStatus(opcode)) {
    status = *injected;
  } else {
    auto it = handlers_.find(opcode);
    status = it == handlers_.end() ? kIcmdStatusInvalidOpcode : it->second(mailbox_);
  }
  control_ = (control_ & ~(kIcmdBusy | 0xFF00u)) | (uint32_t{status} << 8);
  ++commands_completed_;
  JournalEntry e{JournalEntry::Kind::kIcmdCommand};
  e.accessor = go_accessor_;
  e.opcode = opcode;
  e.status = status;
  e.ok = status == 0;
  device_.journal().Add(e);
}

uint32_t IcmdEngine::MailboxRead(View view, uint32_t index, AccessorId who) {
  CheckHeld(view, who, "mailbox read");
  if (index * 4 + 4 > mailbox_.size()) return 0;
  return LoadBe32(&mailbox_[index * 4]);
}

void IcmdEngine::MailboxWrite(View view, uint32_t index, uint32_t value, AccessorId who) {
  CheckHeld(view, who, "mailbox write");
  if (index * 4 + 4 > mailbox_.size()) return;
  StoreBe32(&mailbox_[index * 4], value);
}

uint32_t IcmdEngine::VsecSemRead() { return vsec_sem_.held ? vsec_sem_.ticket : 0; }

void IcmdEngine::VsecSemWrite(uint32_t value, AccessorId who) {
  if (value == 0) {
    Release(vsec_sem_);
    return;
  }
  if (vsec_sem_.foreign) {
    // One more failed take; the other party lets go after its last counted try.
    if (vsec_sem_.foreign_tries != kForever && --vsec_sem_.foreign_tries <= 0)
      vsec_sem_ = Semaphore{};
    return;
  }
  if (!vsec_sem_.held) vsec_sem_ = Semaphore{true, false, 0, value, who};
  // Held: the same ticket keeps it, another ticket is ignored.
}

uint32_t IcmdEngine::CrSemRead(AccessorId who) {
  if (cr_sem_.foreign) {
    uint32_t seen = cr_sem_.ticket;
    if (cr_sem_.foreign_tries != kForever && --cr_sem_.foreign_tries <= 0) cr_sem_ = Semaphore{};
    return seen;
  }
  if (cr_sem_.held) return 1;
  cr_sem_ = Semaphore{true, false, 0, 0, who};
  return 0;
}

void IcmdEngine::CrSemWrite(uint32_t value) {
  if (value == 0) Release(cr_sem_);
}

void IcmdEngine::Release(Semaphore &sem) {
  if (sem.held && !sem.foreign) ++releases_;
  sem = Semaphore{};
}

IcmdEngine::State IcmdEngine::SaveState() const {
  return State{mailbox_, control_, completion_reads_, reads_left_, go_accessor_, vsec_sem_,
               cr_sem_, releases_, releases_at_last_go_, commands_started_, commands_completed_};
}

bool IcmdEngine::RestoreState(const State &state) {
  if (state.mailbox.size() != mailbox_.size()) return false;
  mailbox_ = state.mailbox;
  control_ = state.control;
  completion_reads_ = state.completion_reads;
  reads_left_ = state.reads_left;
  go_accessor_ = state.go_accessor;
  vsec_sem_ = state.vsec_sem;
  cr_sem_ = state.cr_sem;
  releases_ = state.releases;
  releases_at_last_go_ = state.releases_at_last_go;
  commands_started_ = state.commands_started;
  commands_completed_ = state.commands_completed;
  return true;
}

void IcmdEngine::CheckEndState(std::vector<std::string> *violations) const {
  if (vsec_sem_.held && !vsec_sem_.foreign)
    violations->push_back("ICMD semaphore (VSEC mode) still held by accessor " +
                          std::to_string(vsec_sem_.holder));
  if (cr_sem_.held && !cr_sem_.foreign)
    violations->push_back("ICMD semaphore (CR-space mode) still held by accessor " +
                          std::to_string(cr_sem_.holder));
  if (commands_started_ > 0 && releases_ == releases_at_last_go_)
    violations->push_back("ICMD semaphore not released after the last command");
}

}  // namespace sim
