// "hart_group apply": the group file is loaded and walked whole (group_file.cpp) before the
// device changes; then the old groups are read and destroyed, the file's groups are created
// in file order and the result is listed.
//
// A failed apply never leaves the device with neither the old nor the new groups: the old
// groups are read before anything is destroyed, every destroy is checked, and once the
// device has started to change any failure removes what this apply created and creates
// again the old groups it destroyed, with the names and masks they were read with. A run
// interrupted by SIGINT, SIGTERM or SIGHUP while it changes the device is handled the same
// way: it makes no further change of its own, puts the old groups back and then ends by the
// signal. A second signal cuts that restore short after the command in flight (which gives
// the device's semaphore back first). A signal that was ignored when the apply began (as
// under nohup) stays ignored: the apply runs on and ends as it would without it. Other runs
// may change the device at the same time (nothing excludes them beyond one register
// command), so the restore touches only groups it can tell are this apply's own: a group
// that another run created stays.
//
// The run ends by saying what the device holds, as far as this apply changed it, and only
// what the device told: each old group restored, not restored, or, when a command's reply
// was lost and no read could settle it afterwards, that it may still be there or may be
// restored; each new group that stays, or may stay. A command the restore could not send
// (its handle already lost, the device not opened again) changed nothing: "may" is only
// for a command that was sent.
#include <stdio.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "tool/device_groups.h"
#include "tool/device_handle.h"
#include "tool/group_file.h"
#include "tool/group_logic.h"
#include "tool/group_read.h"
#include "tool/hart_scan.h"
#include "tool/stop_request.h"
#include "tool/unconfirmed_change.h"
#include "tool/utility_functions.h"

namespace {

typedef reg_access_hca_nic_zva_hart_group_reg_ext GroupReg;
using unconfirmed::Found;
using unconfirmed::same_group;

// What this apply did to an old group, as far as the device told.
enum class OldState {
  kInPlace,         // not destroyed (or the device refused the destroy)
  kDestroyed,       // the device confirmed the destroy, and the group is not back
  kMaybeDestroyed,  // the destroy was sent but its reply was lost
  kRestored,        // destroyed, then created again under restored_id
  kMaybeRestored,   // destroyed, then a creation again was sent whose reply was lost
};

// What became of a group of the file that this apply created, or sent a creation of.
enum class NewState {
  kOnDevice,      // under id: the device confirmed the creation, or a read found it
  kMaybeCreated,  // its creation's reply was lost, and no read has settled it
  kGone,          // removed by the restore, or found absent
  kMaybeRemoved,  // the restore's destroy of id lost its reply
};

// A group the device held before the apply, as read, so that it can be created again.
struct SavedGroup {
  uint16_t id;
  char name[HART_GROUP_NAME_SLOT_BYTES];
  uint32_t member_mask[HART_MASK_WORDS];
  OldState state;
  uint16_t restored_id;
};

struct NewGroup {
  uint16_t id;  // 0 while unknown
  const hart_group_file_entry *entry;
  NewState state;
};

// Everything the restore needs to know about what the apply did.
struct ApplyRecord {
  int saved_count = 0;
  SavedGroup saved[HART_GROUP_ID_LAST];
  int new_count = 0;
  NewGroup created[HART_GROUP_FILE_MAX_GROUPS];
  // SIGINT, SIGTERM or SIGHUP came while the device changed.
  bool interrupted = false;
  // A second signal ended the restore before its end.
  bool cut_short = false;
  // An access of the apply's handle may have lost its reply: the handle's road to the
  // device cannot be trusted any more.
  bool handle_lost = false;
};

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

// True (and noted) once a stop signal has come: the apply makes no further change.
bool interrupted(ApplyRecord *record) {
  if (stop_signal_noted()) record->interrupted = true;
  return record->interrupted;
}

// True (and said, once) when a second stop signal has come: the restore makes no further
// access.
bool restore_cut_short(ApplyRecord *record) {
  if (!record->cut_short && stop_signals_noted_count() >= 2) {
    record->cut_short = true;
    puts("Interrupted again: the restore was cut short");
  }
  return record->cut_short;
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
      if (unconfirmed::reply_lost(status)) {
        record->handle_lost = true;
        old.state = OldState::kMaybeDestroyed;
      }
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
    const int status = hart_group_send_create(handle, group.member_mask, group.name, &reg);
    if (status == 0) {
      record->created[record->new_count++] = {reg.hart_group_id, &group, NewState::kOnDevice};
      continue;
    }
    if (unconfirmed::reply_lost(status)) {
      record->handle_lost = true;
      record->created[record->new_count++] = {0, &group, NewState::kMaybeCreated};
      printf("Fatal error, the creation of HART group with id: %d was not confirmed\n", k + 1);
    } else {
      printf("Fatal error, failed to create HART group with id: %d\n", k + 1);
    }
    return -1;
  }
  return 0;
}

// The restore's accesses: each first asks whether a second signal cut the restore short.
class Restore {
 public:
  Restore(mfile *handle, ApplyRecord *record) : handle_(handle), record_(record) {}

  // Removes the groups this apply created: those the device confirmed, and one whose
  // creation lost its reply, found by its name and HARTs.
  void remove_created_groups() {
    for (int k = 0; k < record_->new_count; ++k) {
      NewGroup &created = record_->created[k];
      if (created.state == NewState::kOnDevice) remove_if_ours(&created);
      else if (created.state == NewState::kMaybeCreated) remove_unconfirmed(&created);
    }
  }

  // Creates again every old group that this apply destroyed, or may have destroyed and
  // that is gone.
  void recreate_old_groups() {
    for (int k = 0; k < record_->saved_count; ++k) {
      SavedGroup &old = record_->saved[k];
      if (old.state == OldState::kMaybeDestroyed) {
        const Found found = still_in_place(old);
        if (found == Found::kPresent) old.state = OldState::kInPlace;
        if (found != Found::kAbsent) continue;
      } else if (old.state != OldState::kDestroyed) {
        continue;
      }
      if (restore_cut_short(record_)) return;
      // On a handle already found lost the creation cannot be sent: the group is not
      // restored, which is known, not merely possible.
      if (road_lost()) continue;
      GroupReg reg;
      memset(&reg, 0, sizeof reg);
      const int status = hart_group_send_create(handle_, old.member_mask, old.name, &reg);
      if (status == 0) {
        old.state = OldState::kRestored;
        old.restored_id = reg.hart_group_id;
      } else {
        old.state = unconfirmed::reply_lost(status) ? OldState::kMaybeRestored : OldState::kDestroyed;
      }
    }
  }

 private:
  // Reads one id. The register status (0 when a group is there), or -1 without an access
  // once the restore is cut short.
  int read(uint16_t id, GroupReg *reg) {
    if (restore_cut_short(record_)) return -1;
    memset(reg, 0, sizeof *reg);
    return hart_group_get(handle_, id, reg);
  }

  // True once the handle's road is known to be gone: every access on it would fail before
  // anything is sent.
  bool road_lost() const { return mfile_lost_cause(handle_) != MFILE_NOT_LOST; }

  // Destroys group id: its new state.
  NewState destroy(uint16_t id) {
    if (restore_cut_short(record_)) return NewState::kOnDevice;
    int status = 0;
    if (hart_group_destroy_id_status(handle_, id, 1, &status) == 0) return NewState::kGone;
    return unconfirmed::reply_lost(status) ? NewState::kMaybeRemoved : NewState::kOnDevice;
  }

  // Destroys the group this apply created when it is still there. A group whose id reads
  // empty or holds another group is no longer this apply's; one that cannot be read or
  // destroyed stays.
  void remove_if_ours(NewGroup *created) {
    GroupReg reg;
    const int status = read(created->id, &reg);
    if (status != 0) {
      if (status > 0 && hart_scan::classify(status) == hart_scan::Read::kNothing)
        created->state = NewState::kGone;
      return;
    }
    if (!same_group(reg, created->entry->name, created->entry->member_mask)) {
      created->state = NewState::kGone;
      return;
    }
    created->state = destroy(created->id);
  }

  void remove_unconfirmed(NewGroup *created) {
    GroupReg reg;
    const Found found = unconfirmed::find_group(handle_, created->entry->name,
                                                created->entry->member_mask, &reg,
                                                [this] { return restore_cut_short(record_); });
    if (found == Found::kAbsent) created->state = NewState::kGone;
    if (found != Found::kPresent) return;
    created->id = reg.hart_group_id;
    created->state = destroy(created->id);
  }

  // Whether an old group whose destroy lost its reply is still in place.
  Found still_in_place(const SavedGroup &old) {
    GroupReg reg;
    const int status = read(old.id, &reg);
    if (status == 0) return same_group(reg, old.name, old.member_mask) ? Found::kPresent : Found::kAbsent;
    return status > 0 && hart_scan::classify(status) == hart_scan::Read::kNothing ? Found::kAbsent
                                                                                  : Found::kUnknown;
  }

  mfile *handle_;
  ApplyRecord *record_;
};

// After the restore, reads the device for every group whose state a lost reply left open,
// so that the report says what the device holds wherever the road works again. One read of
// every id serves every open group: a group that one read shows, or that reads of every id
// show absent, is settled, whichever group's question that read was made for.
void settle_open_states(mfile *handle, const char *device, ApplyRecord *record) {
  unconfirmed::RereadHandle reread(handle, device);
  unconfirmed::DeviceGroups groups;
  unconfirmed::read_device_groups(reread.get(), &groups, [record] { return restore_cut_short(record); });
  for (int k = 0; k < record->saved_count; ++k) {
    SavedGroup &old = record->saved[k];
    if (old.state != OldState::kMaybeDestroyed && old.state != OldState::kMaybeRestored) continue;
    uint16_t id = 0;
    const Found found = unconfirmed::find_in(groups, old.name, old.member_mask, &id);
    if (found == Found::kAbsent) old.state = OldState::kDestroyed;
    if (found != Found::kPresent) continue;
    if (old.state == OldState::kMaybeDestroyed) {
      old.state = OldState::kInPlace;
    } else {
      old.state = OldState::kRestored;
      old.restored_id = id;
    }
  }
  for (int k = 0; k < record->new_count; ++k) {
    NewGroup &created = record->created[k];
    if (created.state != NewState::kMaybeCreated && created.state != NewState::kMaybeRemoved)
      continue;
    const Found found = unconfirmed::find_in(groups, created.entry->name, created.entry->member_mask, &created.id);
    if (found == Found::kAbsent) created.state = NewState::kGone;
    if (found == Found::kPresent) created.state = NewState::kOnDevice;
  }
}

bool has_open_states(const ApplyRecord &record) {
  for (int k = 0; k < record.saved_count; ++k) {
    const OldState state = record.saved[k].state;
    if (state == OldState::kMaybeDestroyed || state == OldState::kMaybeRestored) return true;
  }
  for (int k = 0; k < record.new_count; ++k) {
    const NewState state = record.created[k].state;
    if (state == NewState::kMaybeCreated || state == NewState::kMaybeRemoved) return true;
  }
  return false;
}

// What the device holds after a failed or interrupted apply, as far as this apply changed
// it: each old group restored or not (or what could not be told), and each of its new
// groups that stays or may stay.
void report_device_state(const ApplyRecord &record) {
  // The names are shown escaped: the old ones are the device's.
  for (int k = 0; k < record.saved_count; ++k) {
    const SavedGroup &old = record.saved[k];
    const std::string name = printable_text(old.name, HART_GROUP_NAME_SLOT_BYTES);
    switch (old.state) {
      case OldState::kInPlace:
        break;
      case OldState::kRestored:
        printf("HART group \"%s\" (old id: %d) is restored with id: %d\n", name.c_str(), old.id,
               old.restored_id);
        break;
      case OldState::kDestroyed:
        printf("HART group \"%s\" (old id: %d) is not restored\n", name.c_str(), old.id);
        break;
      case OldState::kMaybeDestroyed:
        printf("HART group \"%s\" (old id: %d) may still be on the device: its destroy was not "
               "confirmed\n",
               name.c_str(), old.id);
        break;
      case OldState::kMaybeRestored:
        printf("HART group \"%s\" (old id: %d) may be restored: its creation was not "
               "confirmed\n",
               name.c_str(), old.id);
        break;
    }
  }
  for (int k = 0; k < record.new_count; ++k) {
    const NewGroup &created = record.created[k];
    const std::string name = printable_text(created.entry->name, HART_GROUP_NAME_SLOT_BYTES);
    switch (created.state) {
      case NewState::kGone:
        break;
      case NewState::kOnDevice:
        printf("New HART group \"%s\" with id: %d stays on the device\n", name.c_str(), created.id);
        break;
      case NewState::kMaybeCreated:
        printf("New HART group \"%s\" may stay on the device: its creation was not confirmed\n",
               name.c_str());
        break;
      case NewState::kMaybeRemoved:
        printf("New HART group \"%s\" (id: %d) may still be on the device: its destroy was not "
               "confirmed\n",
               name.c_str(), created.id);
        break;
    }
  }
}

// Puts the old groups back after a failure or an interruption: first this apply's own
// groups are removed, so that the old groups' HARTs and names are free again, then the old
// groups it destroyed are created again; last, what a lost reply left open is read again.
// When the apply's handle lost its road to the device, the device is opened again for this.
void restore_groups(const char *device, mfile *handle, ApplyRecord *record) {
  puts("Restoring the previous HART groups");
  if (restore_cut_short(record)) return;
  mfile *reopened = nullptr;
  if (record->handle_lost) {
    reopened = open_device(device, nullptr);
    if (!reopened) return;
    handle = reopened;
  }
  Restore restore(handle, record);
  restore.remove_created_groups();
  restore.recreate_old_groups();
  if (has_open_states(*record) && !restore_cut_short(record))
    settle_open_states(handle, device, record);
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

  // From here on the device changes: a failure or an interruption puts the old groups back
  // and says what the device holds. A signal noted meanwhile ends the run once the handle is
  // closed; one that comes after the last change lets the listing be made first.
  watch_stop_signals();
  int result = replace_groups(handle, &record, groups);
  if (result == 0 && hart_group_query(device, HART_GROUP_ID_ALL, nullptr) != 0) {
    puts("Fatal error when querying new HART groups. Terminating");
    result = -1;
  }
  if (result != 0) {
    if (record.interrupted) puts("Interrupted: the apply stops and puts the previous HART groups back");
    restore_groups(device, handle, &record);
    report_device_state(record);
  }
  return result;
}

}  // namespace

extern "C" int hart_group_apply(const char *device, FILE *stream) {
  hart_group_file *file = hart_group_file_load(stream);
  if (!file) return -1;
  mfile *handle = open_device(device, "Unexpected error: ");
  if (!handle) {
    hart_group_file_free(file);
    return -1;
  }
  int result = apply_groups(device, handle, file);
  close_device(handle, device);
  hart_group_file_free(file);
  end_watch_of_stop_signals();
  return result;
}
