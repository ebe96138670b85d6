// The device side of the vendor-specific configuration-space gateway.
#include "sim/vsec_gateway.h"

#include "sim/device.h"

namespace sim {

// Serves two configuration-space windows onto the device's address spaces. Through VsecGateway a
// host takes a ticket from the counter, writes it to the semaphore, selects a space and posts an
// address; Complete then carries out the access, either at once or during a later read of the
// address register. data_ carries the word both ways, so a write needs its data before its
// address. The Check methods report a breach to the device's protocol object and let the access go
// on. LegacyWindow reaches CR space alone, with no semaphore and no delay.
VsecGateway::VsecGateway(Device &device, uint32_t cap_offset)
    : device_(device), cap_offset_(cap_offset) {}

void VsecGateway::Install() {
  ConfigSpace &cfg = device_.config();
  // The callbacks stand in the order host read, plain value, host write. The plain value names no
  // accessor and changes nothing: no check, no new ticket, no countdown. Keep side effects out of
  // it.
  cfg.HookRegister(cap_offset_ + kGwSpaceSelect,
                   {[this](AccessorId who) {
                      CheckHeld(who, "space select read");
                      return SpaceSelectValue();
                    },
                    [this] { return SpaceSelectValue(); },
                    [this](uint32_t v, AccessorId who) {
                      CheckHeld(who, "space select write");
                      // Bits 16-31 are kept as written; the status bits are the device's.
                      space_select_ = v & 0x1FFFFFFF;
                    }});
  cfg.HookRegister(cap_offset_ + kGwCounter,
                   {[this](AccessorId who) {
                      // The counter skips 0 when it wraps, going from 0xFFFFFFFF to 1, because 0
                      // in the semaphore register means free when read and release when written.
                      if (++counter_ == 0) counter_ = 1;
                      tickets_[who] = counter_;
                      return counter_;
                    },
                    [this] { return counter_; }, nullptr});
  cfg.HookRegister(cap_offset_ + kGwSemaphore,
                   {[this](AccessorId) {
                      // Each host read uses up one try of a foreign hold. With 3 tries, three
                      // reads show the foreign ticket and the fourth shows 0: the last try frees
                      // the semaphore but still returns the old ticket, saved before the reset.
                      if (sem_.foreign && sem_.foreign_tries != kForever &&
                          --sem_.foreign_tries <= 0) {
                        uint32_t seen = sem_.ticket;
                        sem_ = Semaphore{};
                        return seen;
                      }
                      return sem_.held ? sem_.ticket : 0u;
                    },
                    [this] { return sem_.held ? sem_.ticket : 0u; },
                    [this](uint32_t v, AccessorId who) {
                      if (v == 0) {
                        CheckRelease(who);
                        sem_ = Semaphore{};
                      } else if (CheckTicket(v, who); !sem_.held) {
                        // The first ticket written wins. A write while the semaphore is held
                        // changes nothing, so a host learns whether it got it by reading its own
                        // ticket back.
                        sem_.held = true;
                        sem_.ticket = v;
                        sem_.holder = who;
                      }
                    }});
  cfg.HookRegister(cap_offset_ + kGwAddress,
                   {[this](AccessorId who) {
                      CheckHeld(who, "address and flag read");
                      // With a delay of 2, two reads show the old flag and count down; the third
                      // completes the access first and so returns the new flag.
                      if (pending_ && flag_delay_ != kNeverCompletes) {
                        if (reads_left_ == 0)
                          Complete();
                        else
                          --reads_left_;
                      }
                      if (address_ & kGwFlag) flag_unseen_ = false;
                      return address_;
                    },
                    [this] { return address_; },
                    [this](uint32_t v, AccessorId who) {
                      CheckHeld(who, "address write");
                      // This has to come before PostAddress, which sets pending_ itself and would
                      // make every post look like an overlap.
                      CheckPostOverPending();
                      PostAddress(v, who);
                    }});
  cfg.HookRegister(cap_offset_ + kGwData,
                   {[this](AccessorId who) {
                      CheckHeld(who, "data read");
                      CheckDataAfterFlag();
                      return data_;
                    },
                    [this] { return data_; },
                    [this](uint32_t v, AccessorId who) {
                      CheckHeld(who, "data write");
                      data_ = v;
                    }});
}

void VsecGateway::HoldSemaphore(uint32_t ticket, int tries) {
  // Ticket 0 becomes 1, since a held semaphore that reads 0 would look free. Any hold a host had
  // is replaced.
  sem_ = Semaphore{true, true, tries, ticket ? ticket : 1u, 0};
}

uint32_t VsecGateway::SpaceSelectValue() const {
  uint32_t v = space_select_;
  // The status bit is worked out afresh at each read from the low 16 bits. The initial value 2
  // reads as 0x20000002 if the device supports that space.
  if (device_.SpaceSupported(v & 0xFFFF)) v |= kGwSpaceStatusSupported;
  return v;
}

void VsecGateway::PostAddress(uint32_t value, AccessorId who) {
  pending_ = true;
  pending_write_ = (value & kGwFlag) != 0;
  pending_who_ = who;
  // A write shows the flag set until done; a read shows it clear until the data is there.
  address_ = value;
  flag_unseen_ = !pending_write_;
  reads_left_ = flag_delay_;
  // With no delay the access is done within the register write itself. It must come last, as
  // Complete uses the fields set above and clears pending_.
  if (flag_delay_ == 0) Complete();
}

void VsecGateway::Complete() {
  pending_ = false;
  uint32_t space = space_select_ & 0xFFFF;
  // The offset is bits 0-29. A posted 0x80000010 writes data_ to offset 0x10, and the register
  // then reads 0x00000010.
  uint32_t offset = address_ & 0x3FFFFFFF;
  if (pending_write_) {
    device_.Write(space, offset, data_, pending_who_);
    address_ &= ~kGwFlag;
  } else {
    uint32_t v = 0;
    // A failed read delivers 0 and still raises the flag, so the host's polling ends.
    if (!device_.Read(space, offset, &v, pending_who_)) v = 0;
    data_ = v;
    address_ |= kGwFlag;
  }
}

void VsecGateway::CheckHeld(AccessorId who, const char *what) {
  // The foreign test is needed because a foreign hold records holder 0, which could equal a real
  // accessor's id.
  if (sem_.held && !sem_.foreign && sem_.holder == who) return;
  device_.protocol().Violation(std::string("gateway ") + what +
                               " without holding the gateway semaphore");
}

// The semaphore takes the ticket the host just read from the counter, nothing else.
void VsecGateway::CheckTicket(uint32_t value, AccessorId who) {
  // Tickets are kept per accessor and only the latest counts: after reading 5 and then 6, writing
  // 5 is reported.
  auto it = tickets_.find(who);
  if (it == tickets_.end() || it->second != value)
    device_.protocol().Violation("gateway semaphore written with " + std::to_string(value) +
                                 ", a ticket not taken from the counter");
}

// Only the holder frees the semaphore; a free one may be written 0 by anyone.
void VsecGateway::CheckRelease(AccessorId who) {
  if (sem_.held && (sem_.foreign || sem_.holder != who))
    device_.protocol().Violation("gateway semaphore released by accessor " + std::to_string(who) +
                                 ", which does not hold it");
}

// One access at a time: a new address is posted only after the last one completed (one
// that never completes, an injected fault, is given up by the host).
void VsecGateway::CheckPostOverPending() {
  if (pending_ && flag_delay_ != kNeverCompletes)
    device_.protocol().Violation("gateway address posted over a pending access");
}

// The data of a read is there once the host saw the flag set. An access that never
// completes (an injected fault) leaves the host nothing to wait for.
void VsecGateway::CheckDataAfterFlag() {
  if (flag_unseen_ && !(pending_ && flag_delay_ == kNeverCompletes))
    device_.protocol().Violation("gateway data read before its flag");
}

void VsecGateway::CheckEndState(std::vector<std::string> *violations) const {
  // A foreign hold comes from HoldSemaphore and not from a host, so it is no violation if it is
  // left.
  if (sem_.held && !sem_.foreign)
    violations->push_back("gateway semaphore still held by accessor " +
                          std::to_string(sem_.holder));
}

LegacyWindow::LegacyWindow(Device &device, bool write_only_address)
    : device_(device), write_only_(write_only_address) {}

void LegacyWindow::Install() {
  ConfigSpace &cfg = device_.config();
  auto address_value = [this] { return write_only_ ? kWriteOnlyReadback : address_; };
  cfg.HookRegister(kAddressOffset,
                   {[address_value](AccessorId) { return address_value(); }, address_value,
                    [this](uint32_t v, AccessorId who) {
                      if (!write_only_) {
                        address_ = v;
                        return;
                      }
                      // Bit 0 gives the direction and is not part of the address: 0x1001 fetches
                      // the word at 0x1000 into data_, while 0x1000 stores data_ there.
                      address_ = v & ~1u;
                      if (v & 1u) {
                        uint32_t word = 0;
                        if (!device_.Read(kSpaceCr, address_, &word, who)) word = 0;
                        data_ = word;
                      } else {
                        device_.Write(kSpaceCr, address_, data_, who);
                      }
                    }});
  cfg.HookRegister(kDataOffset,
                   {[this](AccessorId who) {
                      // In write-only mode the data register returns the word fetched when the
                      // address was posted; otherwise each read goes to CR space anew.
                      if (write_only_) return data_;
                      uint32_t word = 0;
                      if (!device_.Read(kSpaceCr, address_, &word, who)) word = 0;
                      return word;
                    },
                    [this] { return write_only_ ? data_ : device_.Peek(kSpaceCr, address_); },
                    [this](uint32_t v, AccessorId who) {
                      if (write_only_)
                        data_ = v;
                      else
                        device_.Write(kSpaceCr, address_, v, who);
                    }});
}

}  // namespace sim
