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

// Without the gearbox road a gearbox name cannot be opened; every other name passes with a
// cleared gearbox block.
int mopen_gearbox(char *name, mfile *handle) {
  gearbox_params *g = &handle->gearbox;
  g->is_gearbox_device = 0;
  g->is_gearbox_manager = 0;
  g->gearbox_index = -1;
  g->gearbox_lane = -1;
  g->gearbox_path = 0;
  g->gearbox_type = 0;
  if (!strstr(name, "_gbox")) return 0;
  return unsupported(1);
}
int config_gearbox_sw_mux(mfile *) { return unsupported(-1); }
int gearbox_read_write_op(mfile *, uint32_t, uint32_t *, int, int) { return unsupported(-1); }

int is_valid_ib_device_name(const char *) { return 0; }

}  // extern "C"
