// Stand-ins for the roads the register access path reaches that are not built yet (see
// pending_reg_roads.h). None of them touches a device.
#include "wyrcr/pending_reg_roads.h"

#include <errno.h>

#include "wyrcr/wyrcr_err.h"

namespace {

constexpr uint32_t kSwitchOsDefaultMaxRegSize = 44;

}  // namespace

extern "C" {

int is_gmp_supported(int, void *) { return 0; }
int is_class_a_supported(int, void *) { return 0; }

uint32_t get_register_maximum_size(void *) { return kSwitchOsDefaultMaxRegSize; }

}  // extern "C"
