// Methods of user-level handles on the per-device driver nodes ("_zuncr" for device space,
// "_zunconf" for configuration cycles): words and blocks through the nodes' requests, the
// write-flush workaround of the CR node, the VPD request and the close.
#include <errno.h>
#include <string.h>

#include "platform/platform.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr_ul_com.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace {

int word_request(mfile *h, bool write, uint32_t offset, uint32_t *data) {
  zun_rw4 rec = {h->address_space, offset, write ? *data : 0};
  if (plat_ioctl(h->fd, write ? ZUN_DEV_IOC_WRITE4 : ZUN_DEV_IOC_READ4, &rec) < 0) return -1;
  if (!write) *data = rec.data;
  return 4;
}

// A flush that a write left due runs before the next read; false when it failed.
bool flush_if_due(mfile *h) {
  ul_access_state *ctx = ul_state(h);
  if (!ctx->flush_due) return true;
  ctx->flush_due = 0;
  return zun_driver_tessera_flush(h) == 0;
}

bool has_block_requests(const mfile *h) { return h->access_type == ACCESS_TYPE_PCI_CONF && h->vsec_supported; }

// Block requests of at most 256 bytes each; the length, or -1 at the first failed request.
int block_requests(mfile *h, bool write, uint32_t offset, uint8_t *bytes, int length) {
  int done = 0;
  while (done < length) {
    int chunk = length - done < ZUN_BLOCK_MAX_BYTES ? length - done : ZUN_BLOCK_MAX_BYTES;
    zun_block rec;
    memset(&rec, 0, sizeof rec);
    rec.address_space = h->address_space;
    rec.offset = offset + static_cast<uint32_t>(done);
    rec.size = static_cast<uint32_t>(chunk);
    if (write) {
      memcpy(rec.data, bytes + done, static_cast<size_t>(chunk));
      if (plat_ioctl(h->fd, ZUN_DEV_IOC_BLOCK_WRITE, &rec) < 0) return -1;
    } else {
      if (plat_ioctl(h->fd, ZUN_DEV_IOC_BLOCK_READ, &rec) < 0 && plat_ioctl(h->fd, ZUN_DEV_IOC_BLOCK_READ, &rec) < 0 &&
          plat_ioctl(h->fd, ZUN_DEV_IOC_BLOCK_READ_OLD, &rec) < 0)
        return -1;
      memcpy(bytes + done, rec.data, static_cast<size_t>(chunk));
    }
    done += chunk;
  }
  return length;
}

}  // namespace

extern "C" {

int wyrcr_driver_mread4(mfile *h, uint32_t offset, uint32_t *out) { return word_request(h, false, offset, out); }

int wyrcr_driver_mwrite4(mfile *h, uint32_t offset, uint32_t value) { return word_request(h, true, offset, &value); }

int wyrcr_driver_cr_mread4(mfile *h, uint32_t offset, uint32_t *out) {
  if (!flush_if_due(h)) return 0;
  return word_request(h, false, offset, out);
}

int wyrcr_driver_cr_mwrite4(mfile *h, uint32_t offset, uint32_t value) {
  if (word_request(h, true, offset, &value) != 4) return 0;
  ul_state(h)->flush_due = ul_state(h)->flush_enabled;
  return 4;
}

int driver_mread_chunk_as_multi_mread4(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  // Words cover the whole length; the last word of a ragged length keeps only its bytes
  // within the length.
  uint8_t *bytes = reinterpret_cast<uint8_t *>(buffer);
  for (int i = 0; i < length; i += 4) {
    uint32_t word = 0;
    if (mread4(h, offset + static_cast<uint32_t>(i), &word) != 4) return -1;
    memcpy(bytes + i, &word, static_cast<size_t>(length - i < 4 ? length - i : 4));
  }
  return length;
}

int driver_mwrite_chunk_as_multi_mwrite4(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (length % 4 != 0) return EINVAL;
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(buffer);
  for (int i = 0; i < length; i += 4) {
    uint32_t word = 0;
    memcpy(&word, bytes + i, 4);
    if (mwrite4(h, offset + static_cast<uint32_t>(i), word) != 4) return -1;
  }
  return length;
}

int driver_mread4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (!has_block_requests(h)) return driver_mread_chunk_as_multi_mread4(h, offset, buffer, length);
  return block_requests(h, false, offset, reinterpret_cast<uint8_t *>(buffer), length);
}

int driver_mwrite4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (!has_block_requests(h)) return driver_mwrite_chunk_as_multi_mwrite4(h, offset, buffer, length);
  return block_requests(h, true, offset, reinterpret_cast<uint8_t *>(buffer), length);
}

int zun_driver_tessera_flush(mfile *h) {
  uint32_t zero = 0;
  if (word_request(h, true, h->flush_addr, &zero) != 4) return -1;
  for (int poll = 0; poll < wyrcr_ul::kFlushPolls; ++poll) {
    uint32_t word = 0;
    if (word_request(h, false, h->flush_addr, &word) != 4) return -1;
    if (word == 0) return 0;
  }
  errno = ETIMEDOUT;
  return -1;
}

// The driver nodes hold what a mapped handle holds: a mapping (never made on this road) and
// two descriptors.
int wyrcr_driver_mclose(mfile *h) { return wyrcr_pcicr_mclose(h); }

int zun_driver_vpd_read4(mfile *h, uint32_t offset, uint32_t *out) {
  bool swapped = h->access_type != ACCESS_TYPE_PCI_CONF;
  if (swapped) mpci_change_ul(h);
  zun_vpd_read4 rec = {offset, 0, 0};
  int rc = plat_ioctl(h->fd, ZUN_DEV_IOC_VPD_READ4, &rec);
  if (rc >= 0) *out = rec.data;
  if (swapped) mpci_change_ul(h);
  return rc < 0 ? rc : 0;
}

}  // extern "C"
