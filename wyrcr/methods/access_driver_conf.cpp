// Configuration-cycle driver node (ACCESS_TYPE_PCI_CONF): words through the driver's word
// requests (with an address space, or the old requests without one), blocks through the
// driver's block requests of at most 256 bytes when the gateway is present; and the
// driver's request for one dword of the function's configuration space.
#include <errno.h>
#include <string.h>

#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_pcie2i2c.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace wyrcr_access {
namespace {

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

// Returns 4 or -1. A read changes *data only when the request succeeded, and a write leaves it
// alone.
int driver_word(mfile *h, bool write, uint32_t offset, uint32_t *data) {
  int rc;
  if (h->old_driver) {
    // The old record has no address space field, so the handle's address_space plays no part here.
    zun_rw4_old rec = {offset, write ? *data : 0};
    rc = plat_ioctl(h->fd, write ? ZUN_IOC_WRITE4_OLD : ZUN_IOC_READ4_OLD, &rec);
    if (rc >= 0 && !write) *data = rec.data;
  } else {
    zun_rw4 rec = {h->address_space, offset, write ? *data : 0};
    rc = plat_ioctl(h->fd, write ? ZUN_IOC_WRITE4 : ZUN_IOC_READ4, &rec);
    if (rc >= 0 && !write) *data = rec.data;
  }
  return rc < 0 ? -1 : 4;
}

}  // namespace

int conf_read4(mfile *h, uint32_t offset, uint32_t *out) {
  if (h->pcie_to_i2c) {
    int rc = pcie2i2c_read4(h, offset, out);
    // The engine delivers raw bytes, so the word is swapped to match driver_word's values: on a
    // little-endian host, bytes 12 34 56 78 load as 0x78563412 and become 0x12345678. After a
    // failure *out is not touched here.
    if (rc == 4) *out = swap32(*out);
    return rc;
  }
  return driver_word(h, false, offset, out);
}

int conf_write4(mfile *h, uint32_t offset, uint32_t value) {
  if (h->pcie_to_i2c) return pcie2i2c_write4(h, offset, swap32(value));
  return driver_word(h, true, offset, &value);
}

// Matches the limit driver_block enforces, so chunks of this size are never refused for their
// length.
int conf_chunk_size(mfile *h) { return h->vsec_supported ? ZUN_BLOCK_MAX_BYTES : 4; }

int driver_block(mfile *h, bool write, uint32_t offset, uint32_t *buffer, int length) {
  // Checked before the copies below, which move up to length bytes in or out of the fixed-size
  // record.
  if (length < 0 || length > ZUN_BLOCK_MAX_BYTES) {
    errno = ENOMEM;
    return -1;
  }
  zun_block rec;
  memset(&rec, 0, sizeof rec);
  rec.address_space = h->address_space;
  rec.offset = offset;
  rec.size = static_cast<uint32_t>(length);
  if (write) memcpy(rec.data, buffer, static_cast<size_t>(length));
  int moved = plat_ioctl(h->fd, write ? ZUN_IOC_BLOCK_WRITE : ZUN_IOC_BLOCK_READ, &rec);
  // A short read gets one more try through the retry request, whose count replaces the first one
  // instead of adding to it: if 64 of 256 bytes came and the retry returns 256, the result is 256.
  // Short writes are returned as they are.
  if (!write && moved >= 0 && moved < length) moved = plat_ioctl(h->fd, ZUN_IOC_BLOCK_READ_RETRY, &rec);
  if (moved < 0) return -1;
  // Keeps the copy within the caller's buffer should the driver report more than was asked.
  if (moved > length) moved = length;
  if (!write) memcpy(buffer, rec.data, static_cast<size_t>(moved));
  return moved;
}

int conf_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (h->vsec_supported) return driver_block(h, false, offset, buffer, length);
  return read_words(h, offset, buffer, length);
}

int conf_write_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (h->vsec_supported) return driver_block(h, true, offset, buffer, length);
  return write_words(h, offset, buffer, length);
}

}  // namespace wyrcr_access

// Unlike the word reads above, success is the driver's own non-negative result, not 4. On failure
// *out keeps its old value.
extern "C" int read_dword_from_conf_space(mfile *h, uint32_t offset, uint32_t *out) {
  if (!h || !out) return -1;
  zun_rw4_old rec = {offset, 0};
  int rc = plat_ioctl(h->fd, ZUN_IOC_CONF_DWORD, &rec);
  if (rc >= 0) *out = rec.data;
  return rc;
}
