// Small handle functions: the firmware-context handle, the forced I2C secondary address,
// device reset (not offered) and the LPC bus routines, which this platform does not have.
#include <errno.h>
#include <stdlib.h>

#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace {

// -1 when no address is forced.
int forced_address = -1;

void forget_forced_address() { forced_address = -1; }

}  // namespace

namespace wyrcr_handle {

int forced_i2c_address() { return forced_address; }

mfile *allocate_handle() {
  mfile *h = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  if (!h) {
    errno = ENOMEM;
    return nullptr;
  }
  h->fd = h->secondary_fd = h->remote_sock = -1;
  return h;
}

bool is_inband_handle(const mfile *h) {
  return h && (h->dev_flags & MDEVS_INBAND) && h->device && !(h->dev_flags & MDEVS_REMOTE) && !h->is_remote;
}

}  // namespace wyrcr_handle

extern "C" {

void set_force_i2c_address(int address) {
  plat_register_cache_reset(forget_forced_address);
  forced_address = address;
}

mfile *mopen_fw_ctx(void *context, void *callback_1, void *callback_2, void *fourth) {
  if (!context || !callback_1 || !fourth) {
    errno = EINVAL;
    return nullptr;
  }
  mfile *h = wyrcr_handle::allocate_handle();
  if (!h) return nullptr;
  h->access_type = ACCESS_TYPE_FW_CTX;
  h->dev_flags = MDEVS_SWITCH_OS | MDEVS_PPC;
  h->fw_context = context;
  h->fw_callback_1 = callback_1;
  h->fw_callback_2 = callback_2;
  return h;
}

int mhca_reset(mfile *) {
  errno = ENOTSUP;
  return -1;
}

void safe_free(void **pointer) {
  if (!pointer) return;
  free(*pointer);
  *pointer = nullptr;
}

void io_write(mfile *, uint32_t, uint32_t) {}
int init_lpc_regions(mfile *) { return 0; }
int is_in_region(mfile *, uint32_t, int) { return 0; }
int io_open_access(mfile *) { return -1; }
int io_close_access(mfile *) { return -1; }

}  // extern "C"
