// The vendor-specific configuration-space gateway: six 32-bit registers behind capability
// 9 through which a handle on the device's configuration file selects an address space,
// takes the gateway semaphore with a ticket from the counter, posts an offset with a flag
// and moves one data word. Every register is a 4-byte pread/pwrite of the file.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>

#include "platform/platform.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr_ul_com.h"
#include "wyrcr/support/trace.h"

namespace {

// Words reach device space through a take, select, transfer and release sequence on the gateway,
// and the open decides whether a handle gets that route or the legacy window. The semaphore must
// be held from the space selection to the last word, because the space, offset and data registers
// are shared by every user of the device. Single words run the whole sequence each time, while a
// block runs it once around its loop. The open finds the gateway by walking the capability list,
// probes the spaces under the semaphore, and installs the gateway methods only if the needed ones
// answer.
constexpr uint32_t kSpaceSelect = 0x04;
constexpr uint32_t kCounter = 0x08;
constexpr uint32_t kSemaphore = 0x0C;
constexpr uint32_t kAddressFlag = 0x10;
constexpr uint32_t kData = 0x14;
constexpr uint32_t kFlag = 0x80000000u;
constexpr uint32_t kOffsetLimitBits = 0xC0000000u;
constexpr int kSemaphoreTries = 2049;
constexpr int kFlagReads = 2049;
constexpr int kReadsBetweenSleeps = 16;
constexpr unsigned long kOneMillisecond = 1000;

// The word and block methods fold these codes into -1, but the open returns kReadFailed as it is,
// so its callers must treat any nonzero result as failure.
enum Code { kOk = 0,
            kBadOffset = 2,
            kSemNotTaken = 5,
            kReadFailed = 12,
            kWriteFailed = 13,
            kNoSpace = 14,
            kFlagTimeout = 15 };

// One gateway register. The system error text is printed only for a failed transfer; a
// short one is reported by its code alone.
int read_reg(mfile *h, uint32_t reg, uint32_t *value, const char *what) {
  ssize_t n = plat_pread(h->fd, value, 4, h->vsec_offset + reg);
  if (n == 4) return kOk;
  if (n < 0) perror(what);
  return kReadFailed;
}

int write_reg(mfile *h, uint32_t reg, uint32_t value, const char *what) {
  ssize_t n = plat_pwrite(h->fd, &value, 4, h->vsec_offset + reg);
  if (n == 4) return kOk;
  if (n < 0) perror(what);
  return kWriteFailed;
}

// A capability-walk read under the lock file, when the handle has one.
bool locked_pread(mfile *h, void *buffer, size_t length, off_t offset) {
  int lock = ul_state(h) ? ul_state(h)->lock_fd : 0;
  if (flock_int(lock, LOCK_EX) != 0) return false;
  bool read = plat_pread(h->fd, buffer, length, offset) == static_cast<ssize_t>(length);
  if (flock_int(lock, LOCK_UN) != 0) return false;
  return read;
}

// Takes the semaphore: the ticket read from the counter is written to the semaphore, and
// the semaphore is ours only when it then reads back that very ticket, which must be
// nonzero (a zero ticket would look like a free semaphore to every other process).
int take_semaphore(mfile *h) {
  // An attempt sleeps only when the semaphore is seen held. Two processes can both see 0 and write
  // their tickets; one whose ticket does not read back starts over at once, with a fresh ticket.
  for (int attempt = 0; attempt < kSemaphoreTries; ++attempt) {
    uint32_t semaphore = 0;
    if (read_reg(h, kSemaphore, &semaphore, "read counter") != kOk) return kReadFailed;
    if (semaphore != 0) {
      plat_usleep(kOneMillisecond);
      continue;
    }
    uint32_t ticket = 0;
    if (read_reg(h, kCounter, &ticket, "read counter") != kOk) return kReadFailed;
    if (write_reg(h, kSemaphore, ticket, "write counter to semaphore") != kOk) return kWriteFailed;
    if (read_reg(h, kSemaphore, &semaphore, "read counter") != kOk) return kReadFailed;
    if (ticket != 0 && semaphore == ticket) return kOk;
  }
  return kSemNotTaken;
}

void install_gateway_methods(ul_access_state *ctx) {
  ctx->read4 = wyrcr_pciconf_mread4;
  ctx->write4 = wyrcr_pciconf_mwrite4;
  ctx->read4_block = mread4_block_pciconf;
  ctx->write4_block = mwrite4_block_pciconf;
}

// Spaces probed at open, in this order: the last one, CR space, stays selected.
constexpr uint16_t kProbedSpaces[] = {3, 4, 5, 6, 7, 15, 1, 10, 2};
// Bits 0, 1, 2 and 8 (0x1 + 0x2 + 0x4 + 0x100), numbered as in space_to_cap_offset, where space 10
// has bit 8.
constexpr uint32_t kGatewayUsable = 0x107;  // probed, spaces 1, 2 and 10
constexpr uint32_t kCrSpace = 2;
constexpr int kVendorSpecificCap = 9;

}  // namespace

extern "C" {

// Returns the capability's offset, or 0 both when it is absent and when a read fails. With 0x60 in
// the pointer byte and the bytes {0x10, 0x9C} at 0x60, the walk goes on to 0x9C and returns that
// if its first byte is the wanted id. The lock is taken for each read, not for the whole walk.
int pci_find_capability(mfile *h, int capability_id) {
  constexpr uint8_t kCapabilitiesPointer = 0x34;
  constexpr uint8_t kFirstCapability = 0x40;
  bool visited[256] = {};
  uint8_t pointer = 0;
  if (!locked_pread(h, &pointer, 1, kCapabilitiesPointer)) return 0;
  while (pointer >= kFirstCapability) {
    uint8_t capability[2] = {};
    if (!locked_pread(h, capability, 2, pointer)) return 0;
    visited[pointer] = true;
    if (capability[0] == capability_id) return pointer;
    pointer = capability[1];
    if (visited[pointer]) return 0;  // the list loops
  }
  return 0;
}

// The release writes 0 without comparing tickets, so it frees the semaphore whoever holds it.
int wyrcr_pciconf_cap9_sem(mfile *h, int take) {
  if (take) return take_semaphore(h);
  return write_reg(h, kSemaphore, 0, "unlock semaphore");
}

int wyrcr_pciconf_set_addr_space(mfile *h, uint16_t space) {
  uint32_t value = 0;
  if (read_reg(h, kSpaceSelect, &value, "read domain") != kOk) return kReadFailed;
  // Only the low half names the space; the upper half is written back as read. 0x20000003 with
  // space 2 becomes 0x20000002.
  value = (value & 0xFFFF0000u) | space;
  if (write_reg(h, kSpaceSelect, value, "write domain") != kOk) return kWriteFailed;
  if (read_reg(h, kSpaceSelect, &value, "read status") != kOk) return kReadFailed;
  // The top three bits of the value read back tell whether the space was accepted; all zero means
  // it is not available.
  return (value >> 29) != 0 ? kOk : kNoSpace;
}

// Sleeps after every 16th read, so a flag that never changes costs 2049 reads and 128 sleeps
// before the time-out.
int wyrcr_pciconf_wait_on_flag(mfile *h, uint8_t value) {
  for (int read = 1; read <= kFlagReads; ++read) {
    uint32_t word = 0;
    if (read_reg(h, kAddressFlag, &word, "read flag") != kOk) return kReadFailed;
    if (read % kReadsBetweenSleeps == 0) plat_usleep(kOneMillisecond);
    if ((word >> 31) == value) return kOk;
  }
  return kFlagTimeout;
}

int wyrcr_pciconf_rw(mfile *h, uint32_t offset, uint32_t *word, int write) {
  // Bit 31 of the address register carries the flag, so an offset using it would be mistaken for
  // one; bit 30 is refused as well. The highest offset let through is 0x3FFFFFFF.
  if (offset & kOffsetLimitBits) {
    if (errno == EEXIST) errno = EINVAL;
    return kBadOffset;
  }
  if (write) {
    // The data word must be in place before the address is posted, since posting the address with
    // the flag set starts the write. The flag drops to 0 when it is done.
    if (write_reg(h, kData, *word, "write value") != kOk) return kWriteFailed;
    if (write_reg(h, kAddressFlag, offset | kFlag, "write offset") != kOk) return kWriteFailed;
    return wyrcr_pciconf_wait_on_flag(h, 0);
  }
  // A read is posted with the flag clear, and the flag rises to 1 once the data register holds the
  // word.
  if (write_reg(h, kAddressFlag, offset, "write offset") != kOk) return kWriteFailed;
  int waited = wyrcr_pciconf_wait_on_flag(h, 1);
  if (read_reg(h, kData, word, "read value") != kOk) return kReadFailed;
  return waited;
}

int wyrcr_pciconf_send_pci_cmd_int(mfile *h, int space, uint32_t offset, uint32_t *word, int write) {
  int rc = wyrcr_pciconf_cap9_sem(h, 1);
  if (rc != kOk) return rc;
  rc = wyrcr_pciconf_set_addr_space(h, static_cast<uint16_t>(space));
  if (rc == kOk) rc = wyrcr_pciconf_rw(h, offset, word, write);
  // Once taken, the semaphore is given back even if the selection or the transfer failed. The
  // earlier failure is the one reported; a failed release shows only after a successful access.
  int released = wyrcr_pciconf_cap9_sem(h, 0);
  return rc != kOk ? rc : released;
}

int wyrcr_pciconf_mread4(mfile *h, uint32_t offset, uint32_t *out) {
  return wyrcr_pciconf_send_pci_cmd_int(h, static_cast<int>(h->address_space), offset, out, 0) == kOk ? 4 : -1;
}

int wyrcr_pciconf_mwrite4(mfile *h, uint32_t offset, uint32_t value) {
  return wyrcr_pciconf_send_pci_cmd_int(h, static_cast<int>(h->address_space), offset, &value, 1) == kOk ? 4 : -1;
}

// Returns the bytes moved before the first failing word: if the third word fails the result is 8,
// and if the first fails it is 0. -1 means that nothing was tried, because of the length, the
// semaphore or the space.
int block_op_pciconf(mfile *h, uint32_t offset, uint32_t *buffer, int length, int write) {
  if (length % 4 != 0) {
    errno = EINVAL;
    return -1;
  }
  if (wyrcr_pciconf_cap9_sem(h, 1) != kOk) return -1;
  int result = -1;
  if (wyrcr_pciconf_set_addr_space(h, static_cast<uint16_t>(h->address_space)) == kOk) {
    result = length;
    for (int i = 0; i < length; i += 4) {
      if (wyrcr_pciconf_rw(h, offset + static_cast<uint32_t>(i), buffer + i / 4, write) != kOk) {
        result = i;
        break;
      }
    }
  }
  wyrcr_pciconf_cap9_sem(h, 0);
  return result;
}

int mread4_block_pciconf(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return block_op_pciconf(h, offset, buffer, length, 0);
}

int mwrite4_block_pciconf(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return block_op_pciconf(h, offset, buffer, length, 1);
}

// Gives the bit number in supported_spaces. Spaces 10 and 15 are packed down to bits 8 and 9, and
// an unknown space shares bit 0 with the mark that probing was done.
int space_to_cap_offset(int space) {
  if (space >= 1 && space <= 7) return space;
  if (space == 10) return 8;
  if (space == 15) return 9;
  return 0;
}

int get_space_support_status(mfile *h, uint16_t space) {
  if (wyrcr_pciconf_set_addr_space(h, space) != kOk) return 0;
  h->supported_spaces |= 1u << space_to_cap_offset(space);
  return 1;
}

// The handle needs its user-level context before this call, as the methods are stored there. A
// missing capability is no error: the handle then uses the legacy window.
int wyrcr_pciconf_open(mfile *h, const char *path, int mode) {
  ul_access_state *ctx = ul_state(h);
  int fd = plat_open(path, O_RDWR | O_SYNC);
  if (fd < 0) return -1;
  h->fd = fd;
  h->access_type = ACCESS_TYPE_PCI_CONF;
  h->vsec_offset = static_cast<uint32_t>(pci_find_capability(h, kVendorSpecificCap));
  if (h->vsec_offset) {
    uint32_t header = 0;
    ssize_t n = plat_pread(fd, &header, 4, h->vsec_offset);
    if (n != 4) {
      if (n < 0) perror("read vsc type");
      plat_close(fd);
      h->fd = -1;
      return kReadFailed;
    }
    if (((header >> 24) & 0x7F) == 0) {
      wyrcr_trace("VSEC Supported\n");
      h->vsec_supported = 1;
      // With bit 0 of mode set, a ticket left behind by another holder is cleared first, as it
      // would otherwise make the take below run out of tries.
      if (mode & 1) wyrcr_pciconf_cap9_sem(h, 0);
      if (wyrcr_pciconf_cap9_sem(h, 1) != kOk) {
        plat_close(fd);
        h->fd = -1;
        // Set after the close, which could itself change errno.
        errno = EBUSY;
        return -1;
      }
      // A space that does not answer just leaves its bit clear; the decision is made from the mask
      // below.
      for (uint16_t space : kProbedSpaces) get_space_support_status(h, space);
      h->supported_spaces |= 1;
      wyrcr_pciconf_cap9_sem(h, 0);
    }
  }
  if (h->vsec_supported == 1 && (h->supported_spaces & kGatewayUsable) == kGatewayUsable) {
    h->address_space = kCrSpace;
    install_gateway_methods(ctx);
  } else {
    wyrcr_ul::use_legacy_window(h);
  }
  ctx->close = wyrcr_pciconf_mclose;
  return 0;
}

}  // extern "C"
