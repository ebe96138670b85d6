// "hart_group apply": the group file is loaded and walked whole (group_file.cpp) before the
// device changes; then the old groups are read and destroyed, the file's groups are created
// in file order and the result is listed.
//
// A failed apply never leaves the device with neither the old nor the new groups: the old
// groups are read before anything is destroyed, every destroy is checked, and once the
// device has started to change any failure removes what the apply created and creates the
// old groups again with the names and masks they were read with.
#include <stdio.h>
#include <string.h>

#include "tool/group_file.h"
#include "tool/group_logic.h"
#include "tool/utility_functions.h"

namespace {

typedef reg_access_hca_nic_zva_hart_group_reg_ext GroupReg;

// A group the device held before the apply, as read, so that it can be created again.
struct SavedGroup {
  uint16_t id;
  char name[HART_GROUP_NAME_SLOT_BYTES];
  uint32_t member_mask[HART_MASK_WORDS];
  bool destroyed;
};

struct SavedGroups {
  int count;
  SavedGroup groups[HART_GROUP_ID_LAST];
};

int read_group(mfile *handle, uint16_t id, GroupReg *reg) {
  memset(reg, 0, sizeof *reg);
  return hart_group_get(handle, id, reg);
}

// Reads groups 1 to 15. The device answers an id that holds no group with "bad parameter";
// any other failed read leaves the old groups unknown, and then nothing may be destroyed.
// 0, or -1 after printing the failed read.
int save_existing_groups(mfile *handle, SavedGroups *saved) {
  saved->count = 0;
  for (uint16_t id = HART_GROUP_ID_FIRST; id <= HART_GROUP_ID_LAST; ++id) {
    GroupReg reg;
    int status = read_group(handle, id, &reg);
    if (status == ME_REG_ACCESS_BAD_PARAM) continue;
    if (status != 0) {
      printf("Unexpected error when querying group id: %d. Error code: %x\nTerminating..\n", id,
             static_cast<unsigned>(status));
      return -1;
    }
    SavedGroup &group = saved->groups[saved->count++];
    group.id = id;
    memcpy(group.name, reg.hart_group_name, sizeof group.name);
    memcpy(group.member_mask, reg.member_mask, sizeof group.member_mask);
    group.destroyed = false;
  }
  return 0;
}

// The old group that was read under id and has not been destroyed since, or null.
SavedGroup *still_in_place(SavedGroups *saved, uint16_t id) {
  for (int k = 0; k < saved->count; ++k) {
    if (saved->groups[k].id == id && !saved->groups[k].destroyed) return &saved->groups[k];
  }
  return nullptr;
}

// Destroys the old groups, stopping at the first one that survives, then creates the file's
// groups. 0, or -1 after printing why.
int replace_groups(mfile *handle, SavedGroups *saved, const hart_group_file_groups &groups) {
  puts("\nDestroying all old HART groups, before applying new ones...");
  for (int k = 0; k < saved->count; ++k) {
    SavedGroup &old = saved->groups[k];
    if (hart_group_destroy_by_id(handle, old.id, 1) != 0) {
      puts("Fatal error when removing old HART groups. Terminating");
      return -1;
    }
    old.destroyed = true;
  }

  // One structure for every creation: each reply's id and field select stay in it.
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  for (int k = 0; k < groups.count; ++k) {
    const hart_group_file_entry &group = groups.groups[k];
    if (set_reg_with_new_hart_group(handle, group.member_mask, group.name, &reg) != 0) {
      printf("Fatal error, failed to create HART group with id: %d\n", k + 1);
      return -1;
    }
  }
  return 0;
}

// Puts the old groups back after a failure. Every group on the device that is not an old
// group still in place came from this apply (a creation whose reply was lost included) and
// is removed first, so that the old groups' HARTs and names are free again. A destroy that
// reported a failure may have been carried out all the same (its completion lost): an old
// group whose id the device answers as empty is created again too.
void restore_groups(mfile *handle, SavedGroups *saved) {
  puts("Restoring the previous HART groups");
  for (uint16_t id = HART_GROUP_ID_FIRST; id <= HART_GROUP_ID_LAST; ++id) {
    GroupReg reg;
    int status = read_group(handle, id, &reg);
    SavedGroup *old = still_in_place(saved, id);
    if (old) {
      if (status == ME_REG_ACCESS_BAD_PARAM) old->destroyed = true;
      continue;
    }
    if (status == 0) hart_group_destroy_by_id(handle, id, 1);
  }
  for (int k = 0; k < saved->count; ++k) {
    SavedGroup &old = saved->groups[k];
    if (!old.destroyed) continue;
    GroupReg reg;
    memset(&reg, 0, sizeof reg);
    if (set_reg_with_new_hart_group(handle, old.member_mask, old.name, &reg) != 0) {
      printf("Failed to restore HART group \"%.*s\"\n", HART_GROUP_NAME_SLOT_BYTES, old.name);
      continue;
    }
    old.destroyed = false;
  }
}

// Checks the loaded file against the device reached through handle, then replaces the
// device's groups with the file's. Prints why on failure.
int apply_groups(const char *device, mfile *handle, const hart_group_file *file) {
  // Existing groups are not counted against the budget: they are about to be destroyed.
  int existing = scan_hart_partitions(handle);
  hart_group_file_groups groups;
  if (hart_group_file_walk(file, existing, &groups) != 0) return -1;

  SavedGroups saved;
  if (save_existing_groups(handle, &saved) != 0) return -1;

  // From here on the device changes: a failure puts the old groups back.
  int result = replace_groups(handle, &saved, groups);
  if (result == 0 && hart_group_query(device, HART_GROUP_ID_ALL, nullptr) != 0) {
    puts("Fatal error when querying new HART groups. Terminating");
    result = -1;
  }
  if (result != 0) restore_groups(handle, &saved);
  return result;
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
