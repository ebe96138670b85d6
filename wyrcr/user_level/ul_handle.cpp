// Life of a user-level handle after its open: word and block dispatch through the
// context's methods, the byte-swapped buffer forms, the swap of primary and secondary
// paths, the hardware-id check and the close.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/device_info/HardwareIds.h"
#include "platform/platform.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr_ib_res_mgt.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr uint32_t kNoAnswer = 0xBADACCE5;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;
constexpr uint32_t kAcceptedSignature = 0xBAD0CAFE;
constexpr int kLowestOwnedFd = 3;  // descriptors 0..2 are never the handle's to close

// Ends a call whose context or method is missing. The -1 can't be mistaken for the 4 that word
// callers compare with.
int no_method() {
  errno = ENOTSUP;
  return -1;
}

template <typename T>
void exchange(T &a, T &b) {
  T t = a;
  a = b;
  b = t;
}

bool is_pci_type(uint32_t type) { return type == ACCESS_TYPE_PCI_MEM || type == ACCESS_TYPE_PCI_CONF; }

// Word by word through a word method; 22 for a length that is not a multiple of 4.
template <typename Word>
int words(int length, Word word) {
  if (length % 4 != 0) return EINVAL;
  // Zero and negative multiples of 4 come back unchanged, without a call of the word method.
  if (length <= 0) return length;
  for (int i = 0; i < length; i += 4)
    if (word(i) != 4) return -1;
  return length;
}

}  // namespace

namespace wyrcr_ul {

// The one id word (device id and revision alike) of the newer family whose first revision
// still needs the flush.
constexpr uint32_t kFlushIdWord = HW_ID_TESSERA4;

// The newer family is matched on the whole word, so another revision of it does not match; the
// older ids are compared with the low 16 bits alone, so 0x00A0020D is looked up as 0x020D.
bool needs_write_flush(uint32_t id_word) {
  if (id_word == kFlushIdWord) return true;
  // The older family needs it in every revision.
  const uint32_t ids[] = HW_IDS_OLDER_TOOLS_CMDIF;
  for (uint32_t id : ids)
    if (id == (id_word & 0xFFFF)) return true;
  return false;
}

// Frees what the handle owns but not the handle itself, which mclose_ul frees afterwards. It also
// runs for an open that failed halfway, so the context, the close method, the mapping and the
// descriptors are each tested before use.
int release_context(mfile *h) {
  ul_access_state *ctx = ul_state(h);
  // The ICMD semaphore goes back to the device while the methods still reach it.
  if (h->icmd.opened) icmd_close(h);
  if (ctx && ctx->close) {
    ctx->close(h);
    ctx->close = nullptr;
  }
  if (h->cr_map) plat_munmap(h->cr_map, kMapLength);
  h->cr_map = nullptr;
  if (h->fd >= kLowestOwnedFd) plat_close(h->fd);
  if (h->secondary_fd >= kLowestOwnedFd) plat_close(h->secondary_fd);
  h->fd = h->secondary_fd = -1;
  if (ctx) {
    // The context is allocated zeroed, so 0 here means that no lock file was taken.
    if (ctx->lock_fd > 0) plat_close(ctx->lock_fd);
    if (ctx->secondary_lock_fd > 0) plat_close(ctx->secondary_lock_fd);
    free(ctx);
  }
  h->ul_ctx = nullptr;
  destroy_device(h->device);
  h->device = nullptr;
  free(h->ul_name);
  h->ul_name = nullptr;
  free_dev_info_ul(h);
  return 0;
}

}  // namespace wyrcr_ul

extern "C" {

int mclose_ul(mfile *h) {
  if (!h) return 0;
  wyrcr_ul::release_context(h);
  free(h);
  return 0;
}

// Returns what the installed method returns, 4 for a word read. Which path that method uses
// changes with each effective mpci_change_ul.
int mread4_ul(mfile *h, uint32_t offset, uint32_t *out) {
  ul_access_state *ctx = ul_state(h);
  return ctx && ctx->read4 ? ctx->read4(h, offset, out) : no_method();
}

int mwrite4_ul(mfile *h, uint32_t offset, uint32_t value) {
  ul_access_state *ctx = ul_state(h);
  return ctx && ctx->write4 ? ctx->write4(h, offset, value) : no_method();
}

int mread4_block_ul(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  ul_access_state *ctx = ul_state(h);
  return ctx && ctx->read4_block ? ctx->read4_block(h, offset, buffer, length) : no_method();
}

int mwrite4_block_ul(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  ul_access_state *ctx = ul_state(h);
  return ctx && ctx->write4_block ? ctx->write4_block(h, offset, buffer, length) : no_method();
}

// cr_base is 0x3000000 for the one chip id that init_dev_info_ul singles out and 0 for other ids,
// so one register address serves both.
int read_device_id_ul(mfile *h, uint32_t *out) { return mread4_ul(h, h->cr_base + WYRCR_HW_ID_ADDRESS, out); }

void fix_endianness_ul(uint32_t *buffer, int length) { fix_endianness(buffer, length, 0); }

int mread_buffer_ul(mfile *h, uint32_t offset, uint8_t *buffer, int length) {
  int rc = mread4_block_ul(h, offset, reinterpret_cast<uint32_t *>(buffer), length);
  fix_endianness_ul(reinterpret_cast<uint32_t *>(buffer), length);
  return rc;
}

// The conversion is done in the caller's own buffer and is not undone after the write, so the
// buffer should not be reused as if it still held the original order.
int mwrite_buffer_ul(mfile *h, uint32_t offset, uint8_t *buffer, int length) {
  fix_endianness_ul(reinterpret_cast<uint32_t *>(buffer), length);
  return mwrite4_block_ul(h, offset, reinterpret_cast<uint32_t *>(buffer), length);
}

// Makes the secondary path the primary one; a second call restores the first, as
// zun_driver_vpd_read4 relies on. Methods, lock and descriptor must move together, or a method
// would run on the other path's file. Without a PCI secondary nothing changes and the result is
// still 0.
int mpci_change_ul(mfile *h) {
  ul_access_state *ctx = ul_state(h);
  if (!ctx || !is_pci_type(h->secondary_access_type)) return 0;
  h->access_type = h->secondary_access_type;
  h->secondary_access_type =
      h->access_type == ACCESS_TYPE_PCI_MEM ? ACCESS_TYPE_PCI_CONF : ACCESS_TYPE_PCI_MEM;
  exchange(ctx->read4, ctx->secondary_read4);
  exchange(ctx->write4, ctx->secondary_write4);
  exchange(ctx->read4_block, ctx->secondary_read4_block);
  exchange(ctx->write4_block, ctx->secondary_write4_block);
  exchange(ctx->lock_fd, ctx->secondary_lock_fd);
  exchange(h->fd, h->secondary_fd);
  return 0;
}

// Returns 0 when the device may be used, 1 when the id word shows no usable answer, and -1 when
// the read or the first flush fails. On a driver node flush_addr must be set before the call,
// because the flush writes there.
int wyrcr_check_signature(mfile *h) {
  ul_access_state *ctx = ul_state(h);
  uint32_t word = 0;
  // Cleared so that an errno left by an earlier call is not taken for this read's; a failure that
  // sets none becomes EIO.
  errno = 0;
  if (read_device_id_ul(h, &word) != 4) {
    if (!errno) errno = EIO;
    return -1;
  }
  if (word == kNoAnswer || word == kAllOnes) return 1;
  if (word == kAcceptedSignature) return 0;
  const char *env = getenv("TESSERA_FLUSH");
  // Only the exact text "0" turns the workaround off; an unset variable or another value leaves it
  // on.
  bool wanted = !env || strcmp(env, "0") != 0;
  if (wanted && wyrcr_ul::needs_write_flush(word) && h->access_type == ACCESS_TYPE_PCI_MEM) {
    // From here on wyrcr_driver_cr_mwrite4 marks a flush as due after each successful write, and
    // the next CR read performs it.
    ctx->flush_enabled = 1;
    int rc = ctx->via_driver_node ? zun_driver_tessera_flush(h) : wyrcr_tessera_flush(h->cr_map, ctx->lock_fd);
    return rc == 0 ? 0 : -1;
  }
  return 0;
}

int mread_chunk_as_multi_mread4(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  ul_access_state *ctx = ul_state(h);
  if (!ctx || !ctx->read4) return no_method();
  uint8_t *bytes = reinterpret_cast<uint8_t *>(buffer);
  return words(length, [&](int i) {
    uint32_t word = 0;
    int rc = ctx->read4(h, offset + static_cast<uint32_t>(i), &word);
    // A failed word leaves its four bytes of the buffer untouched, while the words before it are
    // already stored.
    if (rc == 4) memcpy(bytes + i, &word, 4);
    return rc;
  });
}

// Stops at the first failed word without undoing earlier ones: if the second word of a 12-byte
// write fails, the result is -1 and the first word stays written.
int mwrite_chunk_as_multi_mwrite4(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  ul_access_state *ctx = ul_state(h);
  if (!ctx || !ctx->write4) return no_method();
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(buffer);
  return words(length, [&](int i) {
    uint32_t word = 0;
    memcpy(&word, bytes + i, 4);
    return ctx->write4(h, offset + static_cast<uint32_t>(i), word);
  });
}

int is_livefish_device_ul(mfile *h) { return is_livefish_device(h); }

int msw_reset_ul(mfile *h) { return msw_reset(h); }

// Fails for whatever handle is passed, null included, since the argument is not looked at.
int mhca_reset_ul(mfile *) {
  errno = ENOTSUP;
  return -1;
}

void set_force_i2c_address_ul(int) {}

}  // extern "C"
