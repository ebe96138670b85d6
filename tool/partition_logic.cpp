// HART partitions on the device: create, destroy and list them through the HART-partition
// register, and the scan that checks a new partition against what already exists.
#include "tool/partition_logic.h"

#include <stdio.h>
#include <string.h>

#include "tool/device_handle.h"
#include "tool/group_logic.h"
#include "tool/hart_scan.h"
#include "tool/listing_line.h"
#include "tool/unconfirmed_change.h"
#include "tool/utility_functions.h"

namespace {

constexpr uint8_t kOperationCreate = 0;
constexpr uint8_t kOperationDestroy = 2;

int get_partition(mfile *handle, uint16_t id, reg_access_hca_nic_zva_hart_partition_reg_ext *partition) {
  partition->hart_partition_id = id;
  return reg_access_nic_zva_hart_partition(handle, REG_ACCESS_METHOD_GET, partition);
}

// Reads groups 1 to 15 and adds the HARTs of each existing group to global_member_mask.
// The number of groups found, or -1 after printing a failed read.
int collect_existing_groups(mfile *handle) {
  reg_access_hca_nic_zva_hart_group_reg_ext group;
  memset(&group, 0, sizeof group);
  int found = 0;
  hart_scan::Walk walk = hart_scan::walk_groups(
      handle, &group, [&](const reg_access_hca_nic_zva_hart_group_reg_ext &g, uint16_t) {
        ++found;
        for (int w = 0; w < HART_MASK_WORDS; ++w) global_member_mask[w] |= g.member_mask[w];
        return true;
      });
  return walk == hart_scan::kWalkFailed ? -1 : found;
}

// Reads partitions 1 to max_num_zva_hart_partition into one structure of the scan's own
// (each read sets only the id) and hands every partition read to `found`. 0, or -1 after
// printing a failed read.
template <typename Found>
int for_each_partition(mfile *handle, Found found) {
  reg_access_hca_nic_zva_hart_partition_reg_ext partition;
  memset(&partition, 0, sizeof partition);
  hart_scan::Walk walk = hart_scan::walk_partitions(
      handle, &partition, [&](const reg_access_hca_nic_zva_hart_partition_reg_ext &p) {
        found(p);
        return true;
      });
  return walk == hart_scan::kWalkFailed ? -1 : 0;
}

// Adds the HARTs and VHCA ids of an existing partition to the global masks.
void collect_partition(const reg_access_hca_nic_zva_hart_partition_reg_ext &partition) {
  for (int w = 0; w < HART_MASK_WORDS; ++w) global_member_mask[w] |= partition.member_mask[w];
  for (int i = 0; i < partition.num_vhca_id; ++i) {
    set_member_mask(partition.vhca_id[i], -1, global_vhca_bit_mask);
  }
}

int list_partitions(mfile *handle) {
  int printed = 0;
  const int walk =
      for_each_partition(handle, [&](const reg_access_hca_nic_zva_hart_partition_reg_ext &partition) {
        printf("%d) ", ++printed);
        print_partition(&partition);
        end_listing_line();
      });
  if (walk != 0) return -1;
  printf("In total there are %d HART partitions configured.\n", printed);
  return 0;
}

// Collects what exists and checks that a partition reserving `requested` groups still fits.
int check_room_for_partition(mfile *handle, uint16_t requested) {
  int count = 0;
  // Up to 65535 partitions of up to 65535 reserved groups each: more than an int holds.
  long reserved = 0;
  const int walk =
      for_each_partition(handle, [&](const reg_access_hca_nic_zva_hart_partition_reg_ext &partition) {
        ++count;
        reserved += partition.max_num_hart_group;
        collect_partition(partition);
      });
  if (walk != 0) return -1;
  if (count >= max_num_zva_hart_partition) {
    printf("Error: There are %d HART partitions, can't exceed Max number of ZVA HART partitions\n",
           count);
    print_nic_cap_ext_reg(3);
    return -1;
  }
  const int groups = collect_existing_groups(handle);
  if (groups < 0) return -1;
  reserved += groups;
  const long total = count + reserved;
  if (total + requested >= max_num_zva_hart_group) {
    printf("Error: There are total %ld HART Partition and Groups, request for %d groups + new "
           "partition, exceeds Max number of ZVA HART groups\n",
           total, requested);
    print_nic_cap_ext_reg(3);
    return -1;
  }
  return 0;
}

// Sends the create of a partition of the HARTs in mask with the other fields of the
// structure as they stand; the structure then holds the device's reply. The register
// status, printed when not 0.
int send_partition_create(mfile *handle, const uint32_t *mask,
                          reg_access_hca_nic_zva_hart_partition_reg_ext *partition) {
  partition->operation = kOperationCreate;
  memcpy(partition->member_mask, mask, sizeof partition->member_mask);
  const int status = reg_access_nic_zva_hart_partition(handle, REG_ACCESS_METHOD_SET, partition);
  if (status == 0) return 0;
  printf("Failed to access register with code: %x\n", static_cast<unsigned>(status));
  printf("Make sure the sum of HART groups + partitions + each partition's max_num_hart_group, "
         "doesn't exceed %d ZVA HART objects allowed\n",
         max_num_zva_hart_group);
  return status;
}

// A creation whose reply was lost and that a read did not show to have failed; said already.
constexpr int kCreationUnconfirmed = -2;

// After a creation whose reply was lost, reads the device again for a partition like the
// request (HARTs, reserved groups, VHCA ids) and says what it found. -1 when the read shows
// it absent (the creation failed), else kCreationUnconfirmed once it has said that the
// device holds or may hold it.
int settle_lost_creation(mfile *handle, const char *device,
                         const reg_access_hca_nic_zva_hart_partition_reg_ext &request) {
  unconfirmed::RereadHandle reread(handle, device);
  reg_access_hca_nic_zva_hart_partition_reg_ext found;
  switch (unconfirmed::find_partition(reread.get(), request, &found)) {
    case unconfirmed::Found::kAbsent:
      return -1;
    case unconfirmed::Found::kPresent:
      puts("HART partition creation was not confirmed, but the device holds the partition-");
      print_partition(&found);
      return kCreationUnconfirmed;
    case unconfirmed::Found::kUnknown:
      break;
  }
  puts("HART partition creation was not confirmed: the device may hold the partition");
  return kCreationUnconfirmed;
}

// The steps of a create after the device is open; the caller closes it. 0, -1, or
// kCreationUnconfirmed.
int create_on_device(const char *device, mfile *handle, uint16_t requested,
                     reg_access_hca_nic_zva_hart_partition_reg_ext *partition) {
  if (scan_partitions(handle, requested, false) != 0) return -1;
  partition->max_num_hart_group = requested;
  if (hart_object_members_overlap(given_member_mask) != 0) return -1;
  if (partitions_vhcas_overlap() != 0) return -1;
  // The reply overwrites the structure: the request is kept to look for after a lost reply.
  reg_access_hca_nic_zva_hart_partition_reg_ext request = *partition;
  memcpy(request.member_mask, given_member_mask, sizeof request.member_mask);
  const int status = send_partition_create(handle, given_member_mask, partition);
  if (status == 0) return 0;
  return unconfirmed::reply_lost(status) ? settle_lost_creation(handle, device, request) : -1;
}

// 0, -1 when the partition was not created, or kCreationUnconfirmed.
int create_partition(const char *device, uint16_t requested) {
  // The request is built here and kept apart from the scan's reads, so it carries only
  // this partition's VHCA list, id 0 and no modify selection.
  reg_access_hca_nic_zva_hart_partition_reg_ext partition;
  memset(&partition, 0, sizeof partition);
  if (check_validity_of_hart_member_mask(given_member_mask, 0) != 0) return -1;
  if (check_validity_of_vhca_bit_mask(given_vhca_bit_mask, &partition) != 0) return -1;
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  const int result = create_on_device(device, handle, requested, &partition);
  close_device(handle, device);
  if (result != 0) return result;
  puts("Partition created successfully-");
  print_partition(&partition);
  return 0;
}

// After a destroy of partition id whose reply was lost: true when a read shows the
// partition still there, so that the destroy failed and the caller says so; else false
// once what the device showed, or that it could not be told, is said.
bool lost_destroy_left_partition(mfile *handle, const char *device, uint16_t id, int status) {
  char object[48];
  snprintf(object, sizeof object, "HART partition with id: %d", id);
  return unconfirmed::settle_lost_destroy(handle, device, object, status, [id](mfile *reread) {
           return unconfirmed::find_partition_at(reread, id);
         }) == unconfirmed::Found::kPresent;
}

// Destroys partition id; a destroy whose reply was lost is settled by reading the id again
// (on the device opened once more when the road is gone) before it is reported.
int destroy_partition(mfile *handle, const char *device, uint16_t id) {
  if (max_num_zva_hart_partition == 0) {
    puts("Error: partitions can't be created on this VHCA, nothing to destroy");
    print_nic_cap_ext_reg(3);
    return -1;
  }
  if (id < 1 || id > max_num_zva_hart_partition) {
    printf("Error: Partition ID given- %d doesn't fit HART partitions ID range - %d <= ID <= %d\n",
           id, 1, max_num_zva_hart_partition);
    print_nic_cap_ext_reg(3);
    return -1;
  }
  reg_access_hca_nic_zva_hart_partition_reg_ext partition;
  memset(&partition, 0, sizeof partition);
  partition.hart_partition_id = id;
  partition.operation = kOperationDestroy;
  const int status = reg_access_nic_zva_hart_partition(handle, REG_ACCESS_METHOD_SET, &partition);
  if (status != 0) {
    if (unconfirmed::reply_lost(status) &&
        !lost_destroy_left_partition(handle, device, id, status))
      return -1;
    printf("Unexpected error, when trying to destroy HART partition id: %d. Error code: %x. Make "
           "sure no HART groups are configured on this partition\nTerminating..\n",
           id, static_cast<unsigned>(status));
    return -1;
  }
  printf("Partition with partition id: %d, was destroyed successfully\n", id);
  return 0;
}

int query_one_partition(mfile *handle, uint16_t id) {
  reg_access_hca_nic_zva_hart_partition_reg_ext partition;
  memset(&partition, 0, sizeof partition);
  const int status = get_partition(handle, id, &partition);
  if (status != 0) {
    hart_scan::report_partition_failure(id, status);
    return -1;
  }
  print_partition(&partition);
  return 0;
}

}  // namespace

extern "C" int partition_create(const char *device, uint16_t max_num_hart_group) {
  const int result = create_partition(device, max_num_hart_group);
  if (result == 0) return 0;
  if (result == -1) puts("HART partition creation failed.");
  return -1;
}

extern "C" int partition_destroy(const char *device, uint16_t id) {
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  const int result = destroy_partition(handle, device, id);
  close_device(handle, device);
  return result;
}

extern "C" int partition_query(const char *device, uint16_t id) {
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  const int result = id == HART_PARTITION_ID_ALL ? scan_partitions(handle, 0, true)
                                                 : query_one_partition(handle, id);
  close_device(handle, device);
  return result;
}

extern "C" int scan_partitions(mfile *handle, uint16_t requested, bool list) {
  return list ? list_partitions(handle) : check_room_for_partition(handle, requested);
}

extern "C" int set_reg_with_new_hart_partition(
    mfile *handle, const uint32_t *mask, reg_access_hca_nic_zva_hart_partition_reg_ext *partition) {
  return send_partition_create(handle, mask, partition) == 0 ? 0 : -1;
}

extern "C" void print_partition(const reg_access_hca_nic_zva_hart_partition_reg_ext *partition) {
  printf("\033[34mHART Partition id: %d. Maximal number of groups: %d\n",
         partition->hart_partition_id, partition->max_num_hart_group);
  printf("Number of Partition's associated VHCA ids is %d, numbers are listed below:\n",
         partition->num_vhca_id);
  for (int i = 0; i < partition->num_vhca_id; ++i) {
    printf(i == 0 ? "%d" : ",%d", partition->vhca_id[i]);
  }
  printf("\n");
  puts("Partition's member HARTs are:");
  print_member_harts(partition->member_mask);
  printf("\n\033[0m");
  listing_line_left_open();
}
