// "hart_group apply": the group file is loaded and walked whole (group_file.cpp) before the
// device changes; then the old groups are read and destroyed, the file's groups are created
// in file order and the result is listed.
//
// A failed apply never leaves the device with neither the old nor the new groups: the old
// groups are read before anything is destroyed, every destroy is checked, and once the
// device has started to change any failure removes what this apply created and creates
// again the old groups it destroyed, with the names and masks they were read with. A run
// interrupted by SIGINT, SIGTERM or SIGHUP while it changes the device stops before its next
// change instead, without restoring. Either way the run ends by saying what the device
// holds: the old groups restored and those not restored, and the new groups that stay. Other
// runs may change the device at the same time (nothing excludes them beyond one register
// command), so the restore touches only groups it can tell are this apply's own: a group
// that another run created stays.
#include <stdio.h>
#include <string.h>

#include "tool/device_close.h"
#include "tool/group_file.h"
#include "tool/group_logic.h"
#include "tool/hart_scan.h"
#include "tool/stop_request.h"
#include "tool/utility_functions.h"

namespace {

typedef reg_access_hca_nic_zva_hart_group_reg_ext GroupReg;

// What this apply did to an old group.
enum class OldState {
  kInPlace,         // not destroyed (or the device refused the destroy)
  kDestroyed,       // the device confirmed the destroy
  kMaybeDestroyed,  // the destroy was sent but its reply was lost
  kRestored,        // destroyed, then created again under restored_id
};

// A group the device held before the apply, as read, so that it can be created again.
struct SavedGroup {
  uint16_t id;
  char name[HART_GROUP_NAME_SLOT_BYTES];
  uint32_t member_mask[HART_MASK_WORDS];
  OldState state;
  uint16_t restored_id;
};

// A group this apply created: the id the device's reply gave it, and the file's group.
struct CreatedGroup {
  uint16_t id;
  const hart_group_file_entry *entry;
  bool on_device;  // false once the restore removed it (or found another group there)
};

// What became of a creation whose reply was lost.
enum class Unconfirmed {
  kNone,      // every creation was confirmed
  kUnknown,   // not looked for, or a read failed while it was looked for
  kAbsent,    // not found on the device, or found and removed
  kOnDevice,  // found under unconfirmed_id and still there
};

// Everything the restore needs to know about what the apply did.
struct ApplyRecord {
  int saved_count = 0;
  SavedGroup saved[HART_GROUP_ID_LAST];
  int created_count = 0;
  CreatedGroup created[HART_GROUP_FILE_MAX_GROUPS];
  // A creation whose reply was lost: the device may hold it or not.
  const hart_group_file_entry *unconfirmed = nullptr;
  Unconfirmed unconfirmed_state = Unconfirmed::kNone;
  uint16_t unconfirmed_id = 0;
  // SIGINT, SIGTERM or SIGHUP came while the device changed.
  bool interrupted = false;
  // An access of the apply's handle failed without the device's answer: the handle's road
  // to the device cannot be trusted any more.
  bool handle_lost = false;
};

bool same_group(const GroupReg &reg, const char *name, const uint32_t *mask) {
  return memcmp(reg.hart_group_name, name, sizeof reg.hart_group_name) == 0 &&
         memcmp(reg.member_mask, mask, sizeof reg.member_mask) == 0;
}

// Reads groups 1 to 15 before anything is destroyed. 0, or -1 after printing the read that
// failed: then the old groups are unknown and nothing may be destroyed.
int save_existing_groups(mfile *handle, ApplyRecord *record) {
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  record->saved_count = 0;
  hart_scan::Walk walk = hart_scan::walk_groups(handle, &reg, [&](const GroupReg &group, uint16_t id) {
    SavedGroup &old = record->saved[record->saved_count++];
    old.id = id;
    memcpy(old.name, group.hart_group_name, sizeof old.name);
    memcpy(old.member_mask, group.member_mask, sizeof old.member_mask);
    old.state = OldState::kInPlace;
    old.restored_id = 0;
    return true;
  });
  return walk == hart_scan::kWalkFailed ? -1 : 0;
}

// Notes a failed access of the handle whose reply never came.
void note_status(ApplyRecord *record, int status) {
  if (status != 0 && !hart_scan::device_answered(status)) record->handle_lost = true;
}

// True (and noted) once a stop signal has come: no further change is made.
bool interrupted(ApplyRecord *record) {
  if (stop_signal_noted()) record->interrupted = true;
  return record->interrupted;
}

// Destroys the old groups, stopping at the first one that survives, then creates the file's
// groups. 0, or -1 after printing why (or, interrupted, with nothing printed).
int replace_groups(mfile *handle, ApplyRecord *record, const hart_group_file_groups &groups) {
  puts("\nDestroying all old HART groups, before applying new ones...");
  for (int k = 0; k < record->saved_count; ++k) {
    if (interrupted(record)) return -1;
    SavedGroup &old = record->saved[k];
    int status = 0;
    if (hart_group_destroy_id_status(handle, old.id, 1, &status) != 0) {
      note_status(record, status);
      if (record->handle_lost) old.state = OldState::kMaybeDestroyed;
      puts("Fatal error when removing old HART groups. Terminating");
      return -1;
    }
    old.state = OldState::kDestroyed;
  }

  // One structure for every creation: each reply's id and field select stay in it.
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  for (int k = 0; k < groups.count; ++k) {
    if (interrupted(record)) return -1;
    const hart_group_file_entry &group = groups.groups[k];
    int status = hart_group_send_create(handle, group.member_mask, group.name, &reg);
    if (status != 0) {
      note_status(record, status);
      if (!hart_scan::device_answered(status)) {
        record->unconfirmed = &group;
        record->unconfirmed_state = Unconfirmed::kUnknown;
      }
      printf("Fatal error, failed to create HART group with id: %d\n", k + 1);
      return -1;
    }
    record->created[record->created_count++] = {reg.hart_group_id, &group, true};
  }
  return 0;
}

// Reads one id for the restore. The register status (0 when a group is there).
int read_group(mfile *handle, uint16_t id, GroupReg *reg) {
  memset(reg, 0, sizeof *reg);
  return hart_group_get(handle, id, reg);
}

// Destroys the group this apply created when it is still there. A group whose id reads
// empty or holds another group is no longer this apply's; one that cannot be read or
// destroyed stays.
void remove_if_ours(mfile *handle, CreatedGroup *created) {
  GroupReg reg;
  int status = read_group(handle, created->id, &reg);
  if (status != 0) {
    if (hart_scan::classify(status) == hart_scan::Read::kNothing) created->on_device = false;
    return;
  }
  if (!same_group(reg, created->entry->name, created->entry->member_mask) ||
      hart_group_destroy_by_id(handle, created->id, 1) == 0)
    created->on_device = false;
}

// An old group the apply never destroyed, still read under id with its old name and mask.
bool old_group_in_place_at(const ApplyRecord &record, uint16_t id) {
  for (int k = 0; k < record.saved_count; ++k) {
    if (record.saved[k].id == id && record.saved[k].state == OldState::kInPlace) return true;
  }
  return false;
}

// Removes the groups this apply created: those whose creation the device confirmed, and
// the group of a creation whose reply was lost, found by its name and mask.
void remove_created_groups(mfile *handle, ApplyRecord *record) {
  for (int k = 0; k < record->created_count; ++k) {
    if (interrupted(record)) return;
    remove_if_ours(handle, &record->created[k]);
  }
  if (!record->unconfirmed || interrupted(record)) return;
  bool all_read = true;
  for (uint16_t id = HART_GROUP_ID_FIRST; id <= HART_GROUP_ID_LAST; ++id) {
    if (old_group_in_place_at(*record, id)) continue;
    GroupReg reg;
    int status = read_group(handle, id, &reg);
    if (status != 0) {
      if (hart_scan::classify(status) != hart_scan::Read::kNothing) all_read = false;
      continue;
    }
    if (!same_group(reg, record->unconfirmed->name, record->unconfirmed->member_mask)) continue;
    record->unconfirmed_id = id;
    record->unconfirmed_state = hart_group_destroy_by_id(handle, id, 1) == 0 ? Unconfirmed::kAbsent
                                                                             : Unconfirmed::kOnDevice;
    return;
  }
  if (all_read) record->unconfirmed_state = Unconfirmed::kAbsent;
}

// Whether an old group whose destroy lost its reply is still in place: 1 yes, 0 no, -1 the
// device cannot tell.
int still_in_place(mfile *handle, const SavedGroup &old) {
  GroupReg reg;
  int status = read_group(handle, old.id, &reg);
  if (status == 0) return same_group(reg, old.name, old.member_mask) ? 1 : 0;
  return hart_scan::classify(status) == hart_scan::Read::kNothing ? 0 : -1;
}

// Creates again every old group that this apply destroyed, or may have destroyed and that
// is gone; what it could not put back is named by the closing report.
void recreate_old_groups(mfile *handle, ApplyRecord *record) {
  for (int k = 0; k < record->saved_count; ++k) {
    if (interrupted(record)) return;
    SavedGroup &old = record->saved[k];
    if (old.state == OldState::kInPlace) continue;
    if (old.state == OldState::kMaybeDestroyed) {
      int in_place = still_in_place(handle, old);
      if (in_place < 0) continue;
      if (in_place == 1) {
        old.state = OldState::kInPlace;
        continue;
      }
    }
    GroupReg reg;
    memset(&reg, 0, sizeof reg);
    if (hart_group_send_create(handle, old.member_mask, old.name, &reg) != 0) continue;
    old.state = OldState::kRestored;
    old.restored_id = reg.hart_group_id;
  }
}

// What the device holds after a failed or interrupted apply, as far as this apply changed
// it: each old group restored or not, and each of its new groups that stays.
void report_device_state(const ApplyRecord &record) {
  for (int k = 0; k < record.saved_count; ++k) {
    const SavedGroup &old = record.saved[k];
    if (old.state == OldState::kInPlace) continue;
    if (old.state == OldState::kRestored)
      printf("HART group \"%.*s\" (old id: %d) is restored with id: %d\n", HART_GROUP_NAME_SLOT_BYTES,
             old.name, old.id, old.restored_id);
    else
      printf("HART group \"%.*s\" (old id: %d) is not restored\n", HART_GROUP_NAME_SLOT_BYTES, old.name,
             old.id);
  }
  for (int k = 0; k < record.created_count; ++k) {
    const CreatedGroup &created = record.created[k];
    if (created.on_device)
      printf("New HART group \"%.*s\" with id: %d stays on the device\n", HART_GROUP_NAME_SLOT_BYTES,
             created.entry->name, created.id);
  }
  if (record.unconfirmed_state == Unconfirmed::kOnDevice)
    printf("New HART group \"%.*s\" with id: %d stays on the device\n", HART_GROUP_NAME_SLOT_BYTES,
           record.unconfirmed->name, record.unconfirmed_id);
  else if (record.unconfirmed_state == Unconfirmed::kUnknown)
    printf("New HART group \"%.*s\" may stay on the device: its creation was not confirmed\n",
           HART_GROUP_NAME_SLOT_BYTES, record.unconfirmed->name);
}

// Puts the old groups back after a failure: first this apply's own groups are removed, so
// that the old groups' HARTs and names are free again, then the old groups it destroyed are
// created again. When the apply's handle lost its road to the device, the device is opened
// again for this.
void restore_groups(const char *device, mfile *handle, ApplyRecord *record) {
  puts("Restoring the previous HART groups");
  mfile *reopened = nullptr;
  if (record->handle_lost) {
    reopened = device ? mopen(device) : nullptr;
    if (!reopened) {
      printf("Inaccessible/no privileges/invalid device: %s\n", device ? device : "");
      return;
    }
    handle = reopened;
  }
  remove_created_groups(handle, record);
  recreate_old_groups(handle, record);
  if (reopened) close_device(reopened, device);
}

// Checks the loaded file against the device reached through handle, then replaces the
// device's groups with the file's. Prints why on failure.
int apply_groups(const char *device, mfile *handle, const hart_group_file *file) {
  // Existing groups are not counted against the budget: they are about to be destroyed.
  int existing = scan_hart_partitions(handle);
  if (existing < 0) return -1;
  hart_group_file_groups groups;
  if (hart_group_file_walk(file, existing, &groups) != 0) return -1;

  ApplyRecord record;
  if (save_existing_groups(handle, &record) != 0) return -1;

  // From here on the device changes: a failure puts the old groups back, an interruption
  // stops before the next change; both end by saying what the device holds. A signal noted
  // meanwhile ends the run once the handle is closed.
  watch_stop_signals();
  int result = replace_groups(handle, &record, groups);
  if (result == 0 && hart_group_query(device, HART_GROUP_ID_ALL, nullptr) != 0) {
    puts("Fatal error when querying new HART groups. Terminating");
    result = -1;
  }
  if (result != 0) {
    if (record.interrupted)
      puts("Interrupted: the previous HART groups are not restored");
    else
      restore_groups(device, handle, &record);
    report_device_state(record);
  }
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
  close_device(handle, device);
  hart_group_file_free(file);
  end_watch_of_stop_signals();
  return result;
}
