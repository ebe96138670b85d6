// Stand-ins for the access roads that are not built yet (see pending_roads.h). Each fails
// the way its road reports "not available": ENOTSUP unless the road has its own value.
#include "wyrcr/pending_roads.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

namespace {

int unsupported(int value) {
  errno = ENOTSUP;
  return value;
}

}  // namespace

extern "C" {

int korjtag_read(uint32_t, uint32_t, uint32_t *) { return unsupported(-1); }
int korjtag_write(uint32_t, uint32_t, uint32_t) { return unsupported(-1); }

int is_valid_ib_device_name(const char *) { return 0; }

}  // extern "C"
