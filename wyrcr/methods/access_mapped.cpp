// Mapped device space (ACCESS_TYPE_PCI_MEM, ACCESS_TYPE_PPC): words are loads and stores in
// the node's mapping, big-endian unless the device space is little-endian, gated by the
// active-tile map and followed, on devices that need it, by the write-flush workaround.
#include <errno.h>
#include <stdio.h>

#include "wyrcr/handle/access_methods.h"
#include "wyrcr/wyrcr_pcie2i2c.h"

namespace wyrcr_access {
namespace {

constexpr uint64_t kFlushPolls = 0x1000000;  // reads of the flush word before giving up

uint32_t swap32(uint32_t v) { return __builtin_bswap32(v); }

volatile uint32_t *word_at(mfile *h, uint32_t offset) {
  return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(h->cr_map) + offset);
}

// True when the first tile whose range holds the offset is disabled.
bool in_disabled_tile(const mfile *h, uint32_t offset) {
  if (!h->active_tiles.in_use) return false;
  for (const tile_range &t : h->active_tiles.tiles)
    if (t.first_addr <= offset && offset <= t.last_addr) return !t.enabled;
  return false;
}

// Checks common to mapped reads and writes: 0 to go on, 4 when the access is skipped,
// -1 with errno when it is refused.
int mapped_gate(mfile *h, uint32_t offset) {
  if (in_disabled_tile(h, offset)) return 4;
  if (h->vm) {
    errno = ENOTSUP;
    return -1;
  }
  if (!h->cr_map) {
    errno = EFAULT;
    return -1;
  }
  // The whole word must lie inside the mapping.
  if (h->cr_map_len < 4 || offset > h->cr_map_len - 4) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

}  // namespace

int mapped_read4(mfile *h, uint32_t offset, uint32_t *out) {
  int gate = mapped_gate(h, offset);
  if (gate != 0) return gate;
  if (h->pcie_to_i2c) return pcie2i2c_read4(h, offset, out);
  if (h->local_device != 1) {
    *out = *word_at(h, offset);
    return 4;
  }
  if (h->flush_addr && h->flush_pending) {
    if (tessera_wa_write_confirm_sem(h, offset) != 4) return -1;
    h->flush_pending = 0;
  }
  uint32_t value = *word_at(h, offset);
  *out = h->cr_little_endian ? value : swap32(value);
  return 4;
}

int mapped_write4(mfile *h, uint32_t offset, uint32_t value) {
  int gate = mapped_gate(h, offset);
  if (gate != 0) return gate;
  if (h->pcie_to_i2c) return pcie2i2c_write4(h, offset, swap32(value));
  if (h->local_device != 1) {
    *word_at(h, offset) = value;
    return 4;
  }
  *word_at(h, offset) = h->cr_little_endian ? value : swap32(value);
  h->flush_pending = 1;
  return 4;
}

int mapped_chunk_size(mfile *) { return 256; }
int ppc_chunk_size(mfile *) { return 4; }

int mapped_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (h->vsec_supported) return driver_block(h, false, offset, buffer, length);
  return read_words(h, offset, buffer, length);
}

}  // namespace wyrcr_access

extern "C" int tessera_wa_write_confirm_sem(mfile *h, uint32_t offset) {
  h->wa_write_flushes++;
  if (!h->cr_map || h->cr_map_len < 4 || h->flush_addr > h->cr_map_len - 4) {
    errno = EINVAL;
    return -1;
  }
  volatile uint32_t *flush = wyrcr_access::word_at(h, h->flush_addr);
  *flush = 0;
  uint64_t polls = 0;
  while (*flush != 0) {
    if (++polls >= wyrcr_access::kFlushPolls) {
      printf("-D- tessera WA addr %06x failed after %lu retries\n", offset, static_cast<unsigned long>(wyrcr_access::kFlushPolls));
      return 0;
    }
  }
  if (polls > 0) {
    h->wa_retry_flushes++;
    if (polls > h->wa_max_retries) h->wa_max_retries = polls;
  }
  return 4;
}
