// Placeholders for the operations that need the register-access path, which the tool does
// not have yet. Each answers as the operation does when the device cannot be opened, so the
// command line already behaves soundly (a message and exit status 255). Each function moves
// to its own module (utility_functions, group_logic, partition_logic) with its real body;
// this file goes away once none is left.
#include <stdio.h>

#include "tool/group_logic.h"
#include "tool/partition_logic.h"
#include "tool/utility_functions.h"

namespace {

int device_unusable(const char *device) {
  printf("Inaccessible/no privileges/invalid device: %s\n", device ? device : "");
  return -1;
}

}  // namespace

extern "C" int hart_group_create(const char *device, const char *) {
  device_unusable(device);
  puts("HART group creation failed.");
  return -1;
}

extern "C" int hart_group_destroy(const char *device, uint16_t, const char *, int) {
  return device_unusable(device);
}

extern "C" int hart_group_query(const char *device, uint16_t, const char *) {
  return device_unusable(device);
}

extern "C" int hart_group_apply(const char *device, FILE *) {
  fputs("Unexpected error: ", stdout);
  return device_unusable(device);
}
