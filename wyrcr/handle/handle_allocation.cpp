// A new handle's memory, and the free that also clears the pointer it frees.
#include <errno.h>
#include <stdlib.h>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace wyrcr_handle {

mfile *allocate_handle() {
  mfile *h = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  if (!h) {
    errno = ENOMEM;
    return nullptr;
  }
  h->fd = h->secondary_fd = h->remote_sock = -1;
  return h;
}

}  // namespace wyrcr_handle

extern "C" {

void safe_free(void **pointer) {
  if (!pointer) return;
  free(*pointer);
  *pointer = nullptr;
}

}  // extern "C"
