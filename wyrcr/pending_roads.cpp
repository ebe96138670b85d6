// Stand-ins for the access roads that are not built yet (see pending_roads.h). Each fails
// the way its road reports "not available": ENOTSUP unless the road has its own value.
#include "wyrcr/pending_roads.h"

extern "C" {

int is_valid_ib_device_name(const char *) { return 0; }

}  // extern "C"
