// User-level handles on a mapped BAR resource file: 1 MiB of device space mapped shared,
// big-endian words loaded and stored in place, the write-flush workaround, and the
// device's configuration file adopted as the secondary path.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>

#include "platform/platform.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr uint32_t kFlushWord = 0xF0380;
constexpr uint32_t kLastOffset = wyrcr_ul::kMapLength - 1;

volatile uint32_t *word_at(void *mapping, uint32_t offset) {
  return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(mapping) + (offset & ~3u));
}

bool offset_refused(uint32_t offset) {
  if (offset <= kLastOffset) return false;
  errno = EINVAL;
  return true;
}

// Takes over the primary path of a configuration-file handle as this handle's secondary
// path; the rest of that handle is released.
void adopt_secondary(mfile *h, mfile *conf) {
  ul_access_state *ctx = ul_state(h);
  ul_access_state *other = ul_state(conf);
  h->secondary_access_type = conf->access_type;
  h->vsec_offset = conf->vsec_offset;
  h->vsec_supported = conf->vsec_supported;
  h->address_space = conf->address_space;
  h->secondary_fd = conf->fd;
  ctx->secondary_lock_fd = other->lock_fd;
  ctx->secondary_read4 = other->read4;
  ctx->secondary_write4 = other->write4;
  ctx->secondary_read4_block = other->read4_block;
  ctx->secondary_write4_block = other->write4_block;
  // The legacy window's methods read the register's kind from this handle's context once
  // they serve it as its secondary path.
  ctx->write_only_address = other->write_only_address;
  conf->fd = -1;
  other->lock_fd = 0;
  other->close = nullptr;
  mclose_ul(conf);
}

}  // namespace

extern "C" {

int wyrcr_pcicr_open(mfile *h, const char *resource_path, const char *config_path, int mode) {
  ul_access_state *ctx = ul_state(h);
  h->access_type = ACCESS_TYPE_PCI_MEM;
  ctx->read4 = wyrcr_pcicr_mread4;
  ctx->write4 = wyrcr_pcicr_mwrite4;
  ctx->read4_block = mread_chunk_as_multi_mread4;
  ctx->write4_block = mwrite_chunk_as_multi_mwrite4;
  ctx->close = wyrcr_pcicr_mclose;
  h->cr_map = nullptr;
  h->fd = -1;
  ctx->flush_enabled = ctx->flush_due = 0;

  h->fd = plat_open(resource_path, O_RDWR | O_SYNC);
  void *map = MAP_FAILED;
  if (h->fd >= 0) map = plat_mmap(nullptr, wyrcr_ul::kMapLength, PROT_READ | PROT_WRITE, MAP_SHARED, h->fd, 0);
  if (map == MAP_FAILED) {
    int saved = errno;
    wyrcr_pcicr_mclose(h);
    errno = saved;
    return -1;
  }
  h->cr_map = map;
  h->cr_map_len = wyrcr_ul::kMapLength;

  int checked = wyrcr_check_signature(h);
  if (checked != 0) {
    int saved = errno;
    wyrcr_pcicr_mclose(h);
    errno = saved;
    return checked;
  }
  if (config_path) {
    mfile *conf = mopen_ul_int(config_path, mode);
    if (conf) adopt_secondary(h, conf);
  }
  return 0;
}

int wyrcr_pcicr_mread4(mfile *h, uint32_t offset, uint32_t *out) {
  if (offset_refused(offset)) return 0;
  ul_access_state *ctx = ul_state(h);
  if (ctx->flush_due) {
    ctx->flush_due = 0;
    if (wyrcr_tessera_flush(h->cr_map, ctx->lock_fd) != 0) return 0;
  }
  *out = __builtin_bswap32(*word_at(h->cr_map, offset));
  return 4;
}

int wyrcr_pcicr_mwrite4(mfile *h, uint32_t offset, uint32_t value) {
  if (offset_refused(offset)) return 0;
  // An unaligned offset stores the word it falls in, as a read loads it.
  *word_at(h->cr_map, offset) = __builtin_bswap32(value);
  ul_access_state *ctx = ul_state(h);
  ctx->flush_due = ctx->flush_enabled;
  return 4;
}

int wyrcr_tessera_flush(void *mapping, int lock_fd) {
  if (!mapping) {
    errno = EFAULT;
    return -1;
  }
  if (flock_int(lock_fd, LOCK_EX) != 0) return -1;
  volatile uint32_t *flush = word_at(mapping, kFlushWord);
  *flush = 0;
  bool cleared = false;
  for (int poll = 0; poll < wyrcr_ul::kFlushPolls && !cleared; ++poll) cleared = *flush == 0;
  int released = flock_int(lock_fd, LOCK_UN);
  if (!cleared) {
    errno = ETIMEDOUT;
    return -1;
  }
  return released;
}

int wyrcr_pcicr_mclose(mfile *h) {
  if (!h) return 0;
  if (h->cr_map) plat_munmap(h->cr_map, wyrcr_ul::kMapLength);
  h->cr_map = nullptr;
  if (h->fd > 0) plat_close(h->fd);
  if (h->secondary_fd > 0) plat_close(h->secondary_fd);
  h->fd = h->secondary_fd = -1;
  return 0;
}

}  // extern "C"
