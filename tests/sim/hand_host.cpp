// A host written by hand for the simulator's own tests, independent of the client code.
#include "tests/sim/hand_host.h"

#include <cstring>

#include "platform/platform.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace hand_host {

namespace {

// Plays the host's part against the simulated device, through its configuration-space gateway, its
// driver node or mapped CR space. The gateway calls build on each other: a word access takes the
// semaphore, selects a space, moves one word and releases the semaphore again. The two command
// functions run the same mailbox exchange, one over a CrPort and one over the gateway: take the
// command semaphore, write opcode and data, set the go bit, poll until it clears, read the reply,
// release. Waits are bounded by a number of reads and not by time, so a device that never answers
// ends the wait with a failure.
uint32_t Be32(const uint8_t *p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void PutBe32(uint8_t *p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

}  // namespace

bool Gateway::Read32(uint32_t offset, uint32_t *value) const {
  return plat_pread(fd_, value, 4, cap_ + offset) == 4;
}

bool Gateway::Write32(uint32_t offset, uint32_t value) const {
  return plat_pwrite(fd_, &value, 4, cap_ + offset) == 4;
}

// A non-zero semaphore uses up one try. When it is free, a ticket is read from the counter,
// written, and read back, because the write has no effect if another host got in first; only
// finding our own ticket there means we hold it. A failed access gives up at once.
bool Gateway::TakeSemaphore(int tries) const {
  for (int i = 0; i < tries; ++i) {
    uint32_t sem = 0, counter = 0;
    if (!Read32(0x0C, &sem)) return false;
    if (sem != 0) continue;
    if (!Read32(0x08, &counter) || !Write32(0x0C, counter) || !Read32(0x0C, &sem)) return false;
    if (sem == counter) return true;
  }
  return false;
}

void Gateway::ReleaseSemaphore() const { Write32(0x0C, 0); }

bool Gateway::Select(uint32_t space) const {
  uint32_t v = 0;
  // Only the low 16 bits name the space, so the upper half is written back as it was read. After
  // the second read, non-zero top three bits mean the device accepted the space.
  if (!Read32(0x04, &v) || !Write32(0x04, (v & 0xFFFF0000u) | space) || !Read32(0x04, &v))
    return false;
  return (v >> 29) != 0;
}

// Returns false both when a read fails and when the flag, bit 31 of the address word, has not
// reached the wanted value after the given number of reads.
bool Gateway::WaitFlag(bool value, int reads) const {
  for (int i = 0; i < reads; ++i) {
    uint32_t v = 0;
    if (!Read32(0x10, &v)) return false;
    if (((v >> 31) != 0) == value) return true;
  }
  return false;
}

bool Gateway::Rw(uint32_t offset, uint32_t *word, bool write, int flag_reads) const {
  if (write) {
    // For a write the data must be in place before the address, because the address with bit 31
    // set starts the transfer. The device clears the bit when it is done; for a read it goes the
    // other way, from clear to set.
    return Write32(0x14, *word) && Write32(0x10, offset | 0x80000000u) &&
           WaitFlag(false, flag_reads);
  }
  if (!Write32(0x10, offset)) return false;
  bool ok = WaitFlag(true, flag_reads);
  // The data word is fetched even if the flag never came, so *word may be filled in although the
  // result is false.
  return Read32(0x14, word) && ok;
}

bool Gateway::Word(uint32_t space, uint32_t offset, uint32_t *word, bool write) const {
  if (!TakeSemaphore(8)) return false;
  bool ok = Select(space) && Rw(offset, word, write);
  // Runs whether or not the access worked, so a failure in the middle does not leave the gateway
  // locked.
  ReleaseSemaphore();
  return ok;
}

uint32_t FindVendorCapability(int fd) {
  uint8_t ptr = 0;
  if (plat_pread(fd, &ptr, 1, 0x34) != 1) return 0;
  bool visited[256] = {};
  while (ptr >= 0x40) {
    uint8_t cap[2];
    // A pointer seen before means the list loops, and the walk ends with 0. Pointers below 0x40
    // lie in the standard header and end the list.
    if (plat_pread(fd, cap, 2, ptr) != 2 || visited[ptr]) return 0;
    visited[ptr] = true;
    if (cap[0] == 9) return ptr;
    ptr = cap[1];
  }
  return 0;
}

bool NodeRead(int fd, uint32_t space, uint32_t offset, uint32_t *value) {
  zun_rw4 rec{space, offset, 0};
  if (plat_ioctl(fd, ZUN_IOC_READ4, &rec) != 0) return false;
  *value = rec.data;
  return true;
}

bool NodeWrite(int fd, uint32_t space, uint32_t offset, uint32_t value) {
  zun_rw4 rec{space, offset, value};
  return plat_ioctl(fd, ZUN_IOC_WRITE4, &rec) == 0;
}

std::vector<uint8_t> Frame(uint16_t reg_id, uint8_t method, const std::vector<uint8_t> &payload) {
  // The payload follows 20 bytes: the 16-byte operation TLV and the 4-byte header of the register
  // TLV.
  std::vector<uint8_t> f(20 + payload.size(), 0);
  f[0] = 0x08;  // operation TLV, 4 dwords
  f[1] = 0x04;
  f[4] = static_cast<uint8_t>(reg_id >> 8);
  f[5] = static_cast<uint8_t>(reg_id);
  f[6] = method;
  f[7] = 1;
  // The length counts dwords and includes the TLV's own header, so an 8-byte payload gives (8 + 4)
  // / 4 = 3. Its top three bits share byte 16 with the type.
  uint16_t len = static_cast<uint16_t>((payload.size() + 4) / 4);
  f[16] = static_cast<uint8_t>((3 << 3) | (len >> 8));
  f[17] = static_cast<uint8_t>(len);
  std::memcpy(f.data() + 20, payload.data(), payload.size());
  return f;
}

uint8_t FrameStatus(const std::vector<uint8_t> &frame) { return frame.at(2) & 0x7F; }

// Needs a frame of at least 20 bytes, as Frame builds it.
std::vector<uint8_t> FramePayload(const std::vector<uint8_t> &frame) {
  return std::vector<uint8_t>(frame.begin() + 20, frame.end());
}

// The port holds only the descriptor's number, so the file has to stay open for as long as the
// port is used.
CrPort NodePort(int fd) {
  return {[fd](uint32_t a, uint32_t *v) { return NodeRead(fd, 2, a, v); },
          [fd](uint32_t a, uint32_t v) { return NodeWrite(fd, 2, a, v); }};
}

CrPort MappedPort(volatile uint8_t *base) {
  return {[base](uint32_t a, uint32_t *v) {
            volatile uint32_t *p = reinterpret_cast<volatile uint32_t *>(base + a);
            *v = __builtin_bswap32(*p);
            return true;
          },
          [base](uint32_t a, uint32_t v) {
            volatile uint32_t *p = reinterpret_cast<volatile uint32_t *>(base + a);
            *p = __builtin_bswap32(v);
            return true;
          }};
}

IcmdResult CrSpaceCommand(const CrPort &port, uint32_t cmd_ptr_address,
                          uint32_t semaphore_address, uint16_t opcode,
                          const std::vector<uint8_t> &data, int polls) {
  IcmdResult r;
  uint32_t ptr = 0, sem = 1, ctrl = 0;
  if (!port.read(cmd_ptr_address, &ptr)) return r;
  const uint32_t mailbox = ptr & 0xFFFFFF;
  // The control word is the last word of the 1024 bytes starting at the mailbox, so data must stay
  // below 0x3FC bytes to keep clear of it.
  const uint32_t control = mailbox + 0x3FC;
  // Reading the semaphore takes it; 0 read back means it is ours.
  if (!port.read(semaphore_address, &sem) || sem != 0) return r;
  r.semaphore_taken = true;
  port.read(control, &ctrl);
  // The opcode goes in the upper half with bit 0 clear, as the command must not start before its
  // data is written.
  port.write(control, (ctrl & 0xFFFFu & ~1u) | (uint32_t{opcode} << 16));
  for (size_t i = 0; i < data.size(); i += 4) {
    uint8_t word[4] = {};
    // A short last word is padded with zeros: 6 bytes of data become two words, the second with
    // two zero bytes at its end.
    std::memcpy(word, data.data() + i, data.size() - i < 4 ? data.size() - i : 4);
    port.write(mailbox + static_cast<uint32_t>(i), Be32(word));
  }
  port.read(control, &ctrl);
  port.write(control, ctrl | 1u);
  for (int i = 0; i < polls; ++i) {
    port.read(control, &ctrl);
    if (!(ctrl & 1u)) {
      r.completed = true;
      break;
    }
    ++r.busy_polls;
  }
  if (r.completed) {
    r.status = static_cast<uint8_t>(ctrl >> 8);
    r.reply.resize(data.size());
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
      uint32_t w = 0;
      port.read(mailbox + static_cast<uint32_t>(i), &w);
      PutBe32(r.reply.data() + i, w);
    }
  }
  // Releases the semaphore after a timeout too, so that a later command can still take it.
  port.write(semaphore_address, 0);
  return r;
}

IcmdResult VsecCommand(const Gateway &gw, uint32_t ticket, uint16_t opcode,
                       const std::vector<uint8_t> &data, int polls) {
  IcmdResult r;
  uint32_t sem = ticket;
  // This semaphore is taken by writing a ticket and finding it again on reading. The ticket must
  // not be 0, the value that frees the semaphore at the end.
  if (!gw.Word(10, 0, &sem, true)) return r;
  sem = 0;
  if (!gw.Word(10, 0, &sem, false) || sem != ticket) return r;
  r.semaphore_taken = true;
  uint32_t ctrl = 0;
  gw.Word(3, 0, &ctrl, false);
  ctrl = (ctrl & 0xFFFFu & ~1u) | (uint32_t{opcode} << 16);
  gw.Word(3, 0, &ctrl, true);
  for (size_t i = 0; i < data.size(); i += 4) {
    uint8_t bytes[4] = {};
    std::memcpy(bytes, data.data() + i, data.size() - i < 4 ? data.size() - i : 4);
    uint32_t w = Be32(bytes);
    // Over the gateway the mailbox starts at 0x100000 of space 3 and the control word is at offset
    // 0 of the same space. Each word is an access of its own that takes and releases the gateway
    // semaphore.
    gw.Word(3, 0x100000 + static_cast<uint32_t>(i), &w, true);
  }
  gw.Word(3, 0, &ctrl, false);
  ctrl |= 1u;
  gw.Word(3, 0, &ctrl, true);
  for (int i = 0; i < polls; ++i) {
    gw.Word(3, 0, &ctrl, false);
    if (!(ctrl & 1u)) {
      r.completed = true;
      break;
    }
    ++r.busy_polls;
  }
  if (r.completed) {
    r.status = static_cast<uint8_t>(ctrl >> 8);
    r.reply.resize(data.size());
    for (size_t i = 0; i + 4 <= data.size(); i += 4) {
      uint32_t w = 0;
      gw.Word(3, 0x100000 + static_cast<uint32_t>(i), &w, false);
      PutBe32(r.reply.data() + i, w);
    }
  }
  uint32_t zero = 0;
  gw.Word(10, 0, &zero, true);
  return r;
}

}  // namespace hand_host
