// The firmware-context open: a handle that records the caller's firmware context and its
// callbacks, with no device node behind it.
#include <errno.h>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

extern "C" {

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

}  // extern "C"
