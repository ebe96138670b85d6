// Stand-ins for the roads the register access path reaches that are not built yet (see
// pending_reg_roads.h). None of them touches a device.
#include "wyrcr/pending_reg_roads.h"

#include <errno.h>

#include "wyrcr/wyrcr_err.h"

extern "C" {

int is_gmp_supported(int, void *) { return 0; }
int is_class_a_supported(int, void *) { return 0; }

}  // extern "C"
