// Flash-recovery file node (ACCESS_TYPE_LIVEFISH): words and chunks are pread/pwrite at the
// device-space offset.
#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"

namespace wyrcr_access {

// Passes on the pread result, so success is 4 and a short count or a negative result reaches the
// caller. Bytes land in memory in file order, with no swap.
int livefish_read4(mfile *h, uint32_t offset, uint32_t *out) {
  return static_cast<int>(plat_pread(h->fd, out, 4, offset));
}

int livefish_write4(mfile *h, uint32_t offset, uint32_t value) {
  return static_cast<int>(plat_pwrite(h->fd, &value, 4, offset));
}

int livefish_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return static_cast<int>(plat_pread(h->fd, buffer, static_cast<size_t>(length), offset));
}

// One pwrite for the whole chunk; a partial count is returned without a second try.
int livefish_write_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return static_cast<int>(plat_pwrite(h->fd, buffer, static_cast<size_t>(length), offset));
}

}  // namespace wyrcr_access
