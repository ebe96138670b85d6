// Two-word gateway inside a mapped BAR (ACCESS_TYPE_BAR_GW): data at the gateway offset,
// command at +4, both big-endian. Each access holds the gateway's lock file.
#include <errno.h>
#include <stdio.h>
#include <sys/file.h>

#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace wyrcr_access {
namespace {

constexpr uint32_t kReadCommand = 0x80000000u;

bool lock_op(int fd, int operation) { return flock_int(fd, operation) == 0; }

// The gateway's two words must both lie inside the mapping.
bool gateway_usable(const mfile *h) {
  if (!h->cr_map) {
    errno = EFAULT;
    return false;
  }
  if (h->cr_map_len < 8 || h->bar_gw_offset > h->cr_map_len - 8) {
    errno = EINVAL;
    return false;
  }
  return true;
}

volatile uint32_t *gw_word(mfile *h, uint32_t at) {
  return reinterpret_cast<volatile uint32_t *>(static_cast<uint8_t *>(h->cr_map) + h->bar_gw_offset + at);
}

int gateway(mfile *h, bool write, uint32_t offset, uint32_t *data) {
  if (!gateway_usable(h)) return -1;
  if (h->bar_gw_lock_fd && !lock_op(h->bar_gw_lock_fd, LOCK_EX)) return 0;
  if (write) {
    *gw_word(h, 0) = __builtin_bswap32(*data);
    *gw_word(h, 4) = __builtin_bswap32(offset);
  } else {
    *gw_word(h, 4) = __builtin_bswap32(offset + kReadCommand);
    *data = __builtin_bswap32(*gw_word(h, 0));
  }
  if (h->bar_gw_lock_fd && !lock_op(h->bar_gw_lock_fd, LOCK_UN)) return 0;
  return 4;
}

}  // namespace

int bar_gw_read4(mfile *h, uint32_t offset, uint32_t *out) { return gateway(h, false, offset, out); }
int bar_gw_write4(mfile *h, uint32_t offset, uint32_t value) { return gateway(h, true, offset, &value); }

}  // namespace wyrcr_access
