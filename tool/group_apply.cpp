// "hart_group apply": the group file is loaded and walked whole (group_file.cpp) before the
// device changes; then every old group is destroyed, the file's groups are created in file
// order and the result is listed.
#include <stdio.h>
#include <string.h>

#include "tool/group_file.h"
#include "tool/group_logic.h"
#include "tool/utility_functions.h"

namespace {

// Checks the loaded file against the device reached through handle, then replaces the
// device's groups with the file's. Prints why on failure.
int apply_groups(const char *device, mfile *handle, const hart_group_file *file) {
  // Existing groups are not counted against the budget: they are about to be destroyed.
  int existing = scan_hart_partitions(handle);
  hart_group_file_groups groups;
  if (hart_group_file_walk(file, existing, &groups) != 0) return -1;

  puts("\nDestroying all old HART groups, before applying new ones...");
  for (uint16_t id = HART_GROUP_ID_FIRST; id <= HART_GROUP_ID_LAST; ++id) {
    if (hart_group_destroy(device, id, nullptr, 0) != 0) {
      puts("Fatal error when removing old HART groups. Terminating");
      return -1;
    }
  }

  // One structure for every creation: each reply's id and field select stay in it.
  reg_access_hca_nic_zva_hart_group_reg_ext reg;
  memset(&reg, 0, sizeof reg);
  for (int k = 0; k < groups.count; ++k) {
    const hart_group_file_entry &group = groups.groups[k];
    if (set_reg_with_new_hart_group(handle, group.member_mask, group.name, &reg) != 0) {
      printf("Fatal error, failed to create HART group with id: %d\n", k + 1);
      return -1;
    }
  }

  if (hart_group_query(device, HART_GROUP_ID_ALL, nullptr) != 0) {
    puts("Fatal error when querying new HART groups. Terminating");
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" int hart_group_apply(const char *device, FILE *stream) {
  hart_group_file *file = hart_group_file_load(stream);
  if (!file) return -1;
  mfile *handle = device ? mopen(device) : nullptr;
  if (!handle) {
    fputs("Unexpected error: ", stdout);
    printf("Inaccessible/no privileges/invalid device: %s\n", device ? device : "");
    hart_group_file_free(file);
    return -1;
  }
  int result = apply_groups(device, handle, file);
  mclose(handle);
  hart_group_file_free(file);
  return result;
}
