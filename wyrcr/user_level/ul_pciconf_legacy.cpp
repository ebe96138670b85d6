// The legacy configuration window of devices without a usable gateway: an address
// register at 0x58 and a data register at 0x5C of configuration space, each access under
// the handle's lock file. Where the address register cannot be read back, bit 0 of a
// posted address asks for a read, and a write posts its data word first.
#include <errno.h>
#include <stdio.h>
#include <sys/file.h>

#include "platform/platform.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr off_t kAddressRegister = 0x58;
constexpr off_t kDataRegister = 0x5C;
constexpr uint32_t kWriteOnlyReadback = 0xBADACCE5;

// One 4-byte transfer: its byte count, with the system error text for a failed one.
ssize_t transfer(mfile *h, bool write, uint32_t *word, off_t at, const char *what) {
  ssize_t n = write ? plat_pwrite(h->fd, word, 4, at) : plat_pread(h->fd, word, 4, at);
  if (n < 0) perror(what);
  return n;
}

// Two transfers in order under the lock: negative for a failed transfer, 0 when the first
// was short, else the second's byte count; -1 when the lock is not taken.
struct Step {
  bool write;
  uint32_t *word;
  off_t at;
  const char *what;
};

int locked_pair(mfile *h, Step first, Step second) {
  int lock = ul_state(h)->lock_fd;
  int result;
  if (flock_int(lock, LOCK_EX) != 0) {
    result = -1;
  } else {
    ssize_t n = transfer(h, first.write, first.word, first.at, first.what);
    if (n == 4) n = transfer(h, second.write, second.word, second.at, second.what);
    else if (n >= 0) n = 0;
    result = static_cast<int>(n);
  }
  flock_int(lock, LOCK_UN);
  return result;
}

}  // namespace

namespace wyrcr_ul {

void use_legacy_window(mfile *h) {
  ul_access_state *ctx = ul_state(h);
  uint32_t address = h->cr_base + WYRCR_HW_ID_ADDRESS;
  uint32_t readback = 0;
  bool written = plat_pwrite(h->fd, &address, 4, kAddressRegister) == 4;
  bool read = written && plat_pread(h->fd, &readback, 4, kAddressRegister) == 4;
  ctx->write_only_address = read && readback == kWriteOnlyReadback ? 1 : 0;
  ctx->read4 = wyrcr_pciconf_mread4_old;
  ctx->write4 = wyrcr_pciconf_mwrite4_old;
  ctx->read4_block = mread_chunk_as_multi_mread4;
  ctx->write4_block = mwrite_chunk_as_multi_mwrite4;
}

}  // namespace wyrcr_ul

extern "C" {

int wyrcr_pciconf_mread4_old(mfile *h, uint32_t offset, uint32_t *out) {
  uint32_t address = offset | (ul_state(h)->write_only_address ? 1u : 0u);
  return locked_pair(h, {true, &address, kAddressRegister, "write offset"}, {false, out, kDataRegister, "read value"});
}

int wyrcr_pciconf_mwrite4_old(mfile *h, uint32_t offset, uint32_t value) {
  Step post_address = {true, &offset, kAddressRegister, "write offset"};
  Step post_data = {true, &value, kDataRegister, "write value"};
  if (ul_state(h)->write_only_address) return locked_pair(h, post_data, post_address);
  return locked_pair(h, post_address, post_data);
}

int wyrcr_pciconf_mclose(mfile *h) {
  if (!h) return 0;
  uint32_t id = 0;
  int moved = read_device_id_ul(h, &id);
  if (h->fd > 0) plat_close(h->fd);
  h->fd = -1;
  return moved == 4 ? 0 : 1;
}

}  // extern "C"
