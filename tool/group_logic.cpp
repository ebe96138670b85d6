// HART groups: create, destroy and list them through the HART-group register, and the scans
// of existing groups and partitions that a new group is checked against.
//
// A group name travels as the four 32-bit words of hart_group_name: the 16-byte name slot is
// copied into them as it lies in memory, and each word goes to the device most significant
// byte first. A name read back is copied out of the words the same way, so it reads in
// order again.
#include "tool/group_logic.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "tool/device_handle.h"
#include "tool/group_read.h"
#include "tool/hart_scan.h"
#include "tool/listing_line.h"
#include "tool/unconfirmed_change.h"
#include "tool/utility_functions.h"

namespace {

typedef reg_access_hca_nic_zva_hart_group_reg_ext GroupReg;
typedef reg_access_hca_nic_zva_hart_partition_reg_ext PartitionReg;

constexpr uint8_t kOperationCreate = 0;
constexpr uint8_t kOperationDestroy = 2;

static_assert(sizeof(GroupReg{}.hart_group_name) == HART_GROUP_NAME_SLOT_BYTES,
              "a group name slot fills the register's name words exactly");
static_assert(sizeof(GroupReg{}.member_mask) == HART_MASK_WORDS * sizeof(uint32_t),
              "a HART mask fills the register's member mask exactly");

// The group's name as a 16-byte slot (not necessarily zero-terminated).
struct NameSlot {
  char bytes[HART_GROUP_NAME_SLOT_BYTES];
};

NameSlot name_of(const GroupReg &reg) {
  NameSlot slot;
  memcpy(slot.bytes, reg.hart_group_name, sizeof slot.bytes);
  return slot;
}

// A slot may be full, with no zero after the name: a longer name matches no group.
bool group_has_name(const GroupReg &reg, const char *name) {
  NameSlot slot = name_of(reg);
  return strlen(name) <= sizeof slot.bytes && strncmp(slot.bytes, name, sizeof slot.bytes) == 0;
}

void add_to_global_member_mask(const uint32_t *mask) {
  for (int w = 0; w < HART_MASK_WORDS; ++w) global_member_mask[w] |= mask[w];
}

// A creation whose reply was lost and that a read did not show to have failed; said already.
constexpr int kCreationUnconfirmed = -2;

// After a creation whose reply was lost, reads the device again for the group (name and
// HARTs) and says what it found. -1 when the read shows the group absent (the creation
// failed), else kCreationUnconfirmed once it has said that the device holds or may hold it.
int settle_lost_creation(mfile *handle, const char *device, const char *slot) {
  unconfirmed::RereadHandle reread(handle, device);
  GroupReg found;
  switch (unconfirmed::find_group(reread.get(), slot, given_member_mask, &found)) {
    case unconfirmed::Found::kAbsent:
      return -1;
    case unconfirmed::Found::kPresent:
      puts("HART group creation was not confirmed, but the device holds the group-");
      hart_group_details_print(&found);
      return kCreationUnconfirmed;
    case unconfirmed::Found::kUnknown:
      break;
  }
  printf("HART group creation was not confirmed: the device may hold the group \"%s\"\n",
         printable_text(slot, HART_GROUP_NAME_SLOT_BYTES).c_str());
  return kCreationUnconfirmed;
}

// 0, -1 when the group was not created, or kCreationUnconfirmed.
int create_group(const char *device, const char *name) {
  size_t length = strlen(name);
  if (length > HART_GROUP_NAME_MAX_CHARS) {
    printf("HART group name could be at max %d chars, got %ld chars\n",
           HART_GROUP_NAME_MAX_CHARS, static_cast<long>(length));
    return -1;
  }
  if (check_validity_of_hart_member_mask(given_member_mask, 1) != 0) return -1;
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  char slot[HART_GROUP_NAME_SLOT_BYTES] = {};
  memcpy(slot, name, length);
  if (scan_hart_objects_for_group_creation(handle, name) != 0 ||
      hart_object_members_overlap(given_member_mask) != 0) {
    close_device(handle, device);
    return -1;
  }
  const int status = hart_group_send_create(handle, given_member_mask, slot, &reg);
  if (status != 0) {
    const int settled =
        unconfirmed::reply_lost(status) ? settle_lost_creation(handle, device, slot) : -1;
    close_device(handle, device);
    return settled;
  }
  close_device(handle, device);
  puts("Group created successfully-");
  hart_group_details_print(&reg);
  return 0;
}

// After a destroy of group id (of this name slot, when given) whose reply was lost: true
// when a read shows the group still there, so that the destroy failed and the caller says
// so; else false once what the device showed, or that it could not be told, is said.
bool lost_destroy_left_group(mfile *handle, const char *device, uint16_t id, const char *slot,
                             int status) {
  // Room for a name slot of which every byte is shown escaped.
  char object[64 + 4 * HART_GROUP_NAME_SLOT_BYTES];
  if (slot) {
    snprintf(object, sizeof object, "HART group \"%s\" (id: %d)",
             printable_text(slot, HART_GROUP_NAME_SLOT_BYTES).c_str(), id);
  } else {
    snprintf(object, sizeof object, "HART group with id: %d", id);
  }
  return unconfirmed::settle_lost_destroy(handle, device, object, status, [&](mfile *reread) {
           return unconfirmed::find_group_at(reread, id, slot);
         }) == unconfirmed::Found::kPresent;
}

int destroy_group_by_name(mfile *handle, const char *device, const char *name) {
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  if (search_group_by_name(handle, name, &reg) != 0) return -1;
  uint16_t found_id = reg.hart_group_id;
  const NameSlot slot = name_of(reg);
  reg.operation = kOperationDestroy;
  int status = reg_access_nic_zva_hart_group(handle, REG_ACCESS_METHOD_SET, &reg);
  if (status != 0) {
    if (unconfirmed::reply_lost(status) &&
        !lost_destroy_left_group(handle, device, found_id, slot.bytes, status))
      return -1;
    printf("Failed to destroy group name: \"%s\" (group id: %d) with error code: %x\n",
           printable_text(name).c_str(), found_id, static_cast<unsigned>(status));
    return -1;
  }
  printf("Group with name: \"%s\" (group_id: %d) - destructed\n", printable_text(name).c_str(),
         reg.hart_group_id);
  return 0;
}

// Lists every group and their number; a read that fails stops the listing before its total.
int query_all_groups(mfile *handle) {
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  int listed = 0;
  hart_scan::Walk walk = hart_scan::walk_groups(handle, &reg, [&](GroupReg &group, uint16_t id) {
    group.hart_group_id = id;
    printf("%d) ", ++listed);
    hart_group_details_print(&group);
    end_listing_line();
    return true;
  });
  if (walk == hart_scan::kWalkFailed) return -1;
  printf("In total there are %d HART groups configured.\n", listed);
  return 0;
}

int query_one_group(mfile *handle, uint16_t id, const char *name) {
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  if (name) {
    if (search_group_by_name(handle, name, &reg) != 0) return -1;
  } else {
    int status = hart_group_get(handle, id, &reg);
    if (status != 0) {
      hart_scan::report_group_failure(id, status);
      return -1;
    }
  }
  hart_group_details_print(&reg);
  return 0;
}

}  // namespace

extern "C" int hart_group_create(const char *device, const char *name) {
  const int result = name ? create_group(device, name) : -1;
  if (result == 0) return 0;
  if (result == -1) puts("HART group creation failed.");
  return -1;
}

// Destroy by id. A silent destroy (verbose 0) clears ids whether or not they hold a group,
// so for it an id the device refuses is not a failure. With device given, a destroy whose
// reply was lost is settled by reading the id again before it is reported.
static int destroy_group_by_id(mfile *handle, const char *device, uint16_t id, int verbose,
                               int *status_out) {
  if (status_out) *status_out = 0;
  if (max_num_zva_hart_group == 0) {
    puts("Error: groups can't be created on this VHCA - nothing to destroy");
    print_nic_cap_ext_reg(2);
    return verbose ? -1 : 0;
  }
  if (id < HART_GROUP_ID_FIRST || id > HART_GROUP_ID_LAST) {
    printf("Error: Group ID given- %d doesn't fit HART groups ID range - %d <= ID <= %d\n", id,
           HART_GROUP_ID_FIRST, HART_GROUP_ID_LAST);
    print_nic_cap_ext_reg(2);
    return -1;
  }
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  reg.hart_group_id = id;
  reg.operation = kOperationDestroy;
  int status = reg_access_nic_zva_hart_group(handle, REG_ACCESS_METHOD_SET, &reg);
  if (status_out) *status_out = status;
  if (status == 0) {
    printf("Group with group id: %d, was destroyed successfully\n", id);
    return 0;
  }
  if (!verbose) return 0;
  if (device && unconfirmed::reply_lost(status) &&
      !lost_destroy_left_group(handle, device, id, nullptr, status))
    return -1;
  printf("Unexpected error, when trying to destroy HART group. Error code: %x\nTerminating..\n",
         static_cast<unsigned>(status));
  return -1;
}

extern "C" int hart_group_destroy_by_id(mfile *handle, uint16_t id, int verbose) {
  return destroy_group_by_id(handle, nullptr, id, verbose, nullptr);
}

extern "C" int hart_group_destroy_id_status(mfile *handle, uint16_t id, int verbose,
                                            int *status_out) {
  return destroy_group_by_id(handle, nullptr, id, verbose, status_out);
}

extern "C" int hart_group_destroy(const char *device, uint16_t id, const char *name,
                                  int verbose) {
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  int result = name ? destroy_group_by_name(handle, device, name)
                    : destroy_group_by_id(handle, device, id, verbose, nullptr);
  close_device(handle, device);
  return result;
}

extern "C" int hart_group_query(const char *device, uint16_t id, const char *name) {
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  int result = (!name && id == HART_GROUP_ID_ALL) ? query_all_groups(handle)
                                                  : query_one_group(handle, id, name);
  close_device(handle, device);
  return result;
}

extern "C" int scan_hart_partitions(mfile *handle) {
  PartitionReg reg;
  memset(&reg, 0, sizeof reg);
  // Partition ids reach 65535, and the sum of up to 65535 reservations of up to 65536
  // objects is wider than an int. A sum beyond any budget is reported as a large number
  // that callers can still add small counts to.
  long long objects = 0;
  hart_scan::Walk walk = hart_scan::walk_partitions(handle, &reg, [&](const PartitionReg &p) {
    objects += p.max_num_hart_group + 1LL;
    add_to_global_member_mask(p.member_mask);
    return true;
  });
  if (walk == hart_scan::kWalkFailed) return -1;
  constexpr long long kBeyondEveryBudget = INT_MAX / 2;
  return static_cast<int>(objects > kBeyondEveryBudget ? kBeyondEveryBudget : objects);
}

extern "C" int scan_hart_objects_for_group_creation(mfile *handle, const char *name) {
  GroupReg reg;
  memset(&reg, 0, sizeof reg);
  int groups = 0;
  bool name_taken = false;
  hart_scan::Walk walk = hart_scan::walk_groups(handle, &reg, [&](const GroupReg &group, uint16_t id) {
    ++groups;
    add_to_global_member_mask(group.member_mask);
    if (!group_has_name(group, name)) return true;
    printf("Group name: \"%s\", is already taken by group_id: %d\n", printable_text(name).c_str(), id);
    name_taken = true;
    return false;
  });
  if (walk == hart_scan::kWalkFailed || name_taken) return -1;
  if (groups >= max_num_zva_hart_group) {
    printf("Error: There are %d HART groups, exceeded Max number of ZVA HART groups\n", groups);
    print_nic_cap_ext_reg(2);
    return -1;
  }
  const int reserved = scan_hart_partitions(handle);
  if (reserved < 0) return -1;
  const int total = groups + reserved;
  if (total >= max_num_zva_hart_group) {
    printf("Error: There are total %d HART Partition and Groups, can't exceed Max number of ZVA "
           "HART groups\n",
           total);
    print_nic_cap_ext_reg(3);
    return -1;
  }
  return 0;
}

extern "C" int set_reg_with_new_hart_group(mfile *handle, const uint32_t *mask,
                                           const char *name_slot, GroupReg *reg) {
  return hart_group_send_create(handle, mask, name_slot, reg) == 0 ? 0 : -1;
}

extern "C" int hart_group_send_create(mfile *handle, const uint32_t *mask, const char *name_slot,
                                      GroupReg *reg) {
  reg->operation = kOperationCreate;
  memcpy(reg->member_mask, mask, sizeof reg->member_mask);
  memcpy(reg->hart_group_name, name_slot, sizeof reg->hart_group_name);
  int status = reg_access_nic_zva_hart_group(handle, REG_ACCESS_METHOD_SET, reg);
  if (status != 0) {
    printf("Failed to access register with code: %x\n", static_cast<unsigned>(status));
    printf("Make sure the sum of HART groups + partitions + each partition's max_num_hart_group, "
           "doesn't exceed %d ZVA HART objects allowed\n",
           max_num_zva_hart_group);
  }
  return status;
}

extern "C" int search_group_by_name(mfile *handle, const char *name, GroupReg *reg) {
  hart_scan::Walk walk = hart_scan::walk_groups(
      handle, reg, [&](const GroupReg &group, uint16_t) { return !group_has_name(group, name); });
  if (walk == hart_scan::kWalkStopped) return 0;
  if (walk == hart_scan::kWalkDone) printf("No group with name: \"%s\" exists.\n", printable_text(name).c_str());
  return -1;
}

extern "C" void hart_group_details_print(const GroupReg *reg) {
  NameSlot slot = name_of(*reg);
  // The name is the device's: shown escaped, so that only the listing's own colours reach
  // the terminal.
  printf("\033[36mHART group name: %s, with id: %d.\n",
         printable_text(slot.bytes, HART_GROUP_NAME_SLOT_BYTES).c_str(), reg->hart_group_id);
  puts("Member HARTs are:");
  print_member_harts(reg->member_mask);
  putchar('\n');
  fputs("\033[0m", stdout);
  listing_line_left_open();
}
