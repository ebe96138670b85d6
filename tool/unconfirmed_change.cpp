// Settling a create or destroy whose reply was lost: the failures that leave it open, the
// handle to read the device again with and the quiet reads that look for the object.
#include "tool/unconfirmed_change.h"

#include <stdio.h>
#include <string.h>

#include "tool/device_groups.h"
#include "tool/device_handle.h"
#include "tool/group_read.h"
#include "tool/hart_scan.h"
#include "tool/utility_functions.h"

namespace unconfirmed {

// Works by exclusion: a status that fits none of the ranges below counts as lost, so an unfamiliar
// code leads to another look at the device instead of being taken for a refusal.
bool reply_lost(int status) {
  if (status == 0) return false;
  // A road that failed under the command, a completion never seen, a tools-interface
  // command that never finished.
  if (status == ME_ICMD_STATUS_CR_FAIL || status == ME_ICMD_STATUS_EXECUTE_TO ||
      status == ME_CMDIF_TOUT)
    return true;
  const bool register_status =
      status >= ME_REG_ACCESS_BAD_STATUS_ERR && status <= ME_REG_ACCESS_INTERNAL_ERROR;
  // The lower bound is left out because ME_ICMD_STATUS_CR_FAIL has already returned true above.
  const bool icmd_status = status > ME_ICMD_STATUS_CR_FAIL && status <= ME_ICMD_SIZE_EXCEEDS_LIMIT;
  const bool tools_status = status >= ME_CMDIF_BUSY && status <= ME_CMDIF_UNKN_STATUS;
  const bool mad_status = status >= ME_MAD_BUSY && status <= ME_MAD_GENERAL_ERR;
  return !(register_status || icmd_status || tools_status || mad_status);
}

// The device string is kept as a pointer, so it must outlive this object.
RereadHandle::RereadHandle(mfile *handle, const char *device) : handle_(handle), device_(device) {
  if (mfile_lost_cause(handle) == MFILE_NOT_LOST) return;
  reopened_ = device ? mopen(device) : nullptr;
  // Replaced even when the reopening failed, so that callers see null rather than a handle whose
  // road is gone.
  handle_ = reopened_;
}

// The handle passed in stays the caller's to close; reopened_ is set only when the constructor
// opened one itself.
RereadHandle::~RereadHandle() {
  if (reopened_) close_device(reopened_, device_);
}

Found find_group(mfile *handle, const char *name_slot, const uint32_t *mask, GroupReg *found,
                 const std::function<bool()> &stop) {
  DeviceGroups groups;
  read_device_groups(handle, &groups, stop, name_slot, mask);
  uint16_t id = 0;
  const Found result = find_in(groups, name_slot, mask, &id);
  if (result == Found::kPresent) *found = groups.group[id];
  return result;
}

// *found doubles as the buffer of each read, so it holds the match only with kPresent. The
// partition limit must have been loaded first: at 0 no id is read and the answer is kAbsent.
Found find_partition(mfile *handle, const PartitionReg &request, PartitionReg *found) {
  if (!handle) return Found::kUnknown;
  bool all_read = true;
  // The counter is wider than the 16-bit limit, so it can pass 65535 and end the loop instead of
  // wrapping to 0.
  for (uint32_t id = 1; id <= max_num_zva_hart_partition; ++id) {
    memset(found, 0, sizeof *found);
    found->hart_partition_id = static_cast<uint16_t>(id);
    const int status = reg_access_nic_zva_hart_partition(handle, REG_ACCESS_METHOD_GET, found);
    if (status == 0) {
      // The counts must agree before the lists are compared: with num_vhca_id 2, just the first
      // two entries matter, and they must be in the same order.
      if (memcmp(found->member_mask, request.member_mask, sizeof found->member_mask) == 0 &&
          found->max_num_hart_group == request.max_num_hart_group &&
          found->num_vhca_id == request.num_vhca_id &&
          memcmp(found->vhca_id, request.vhca_id, request.num_vhca_id * sizeof found->vhca_id[0]) == 0)
        return Found::kPresent;
    } else if (hart_scan::classify(status) != hart_scan::Read::kNothing) {
      // The search goes on, as a later id may still match; a failed read matters only when no id
      // does.
      all_read = false;
    }
  }
  return all_read ? Found::kAbsent : Found::kUnknown;
}

namespace {

// A single read's answer: the object read, an empty id, or a read that failed.
Found found_by_read(int status) {
  if (status == 0) return Found::kPresent;
  return hart_scan::classify(status) == hart_scan::Read::kNothing ? Found::kAbsent
                                                                  : Found::kUnknown;
}

}  // namespace

// The whole slot is compared, bytes after the name included, so name_slot must be padded as the
// device returns it.
Found find_group_at(mfile *handle, uint16_t id, const char *name_slot) {
  if (!handle) return Found::kUnknown;
  GroupReg found;
  memset(&found, 0, sizeof found);
  const Found read = found_by_read(hart_group_get(handle, id, &found));
  if (read != Found::kPresent || !name_slot) return read;
  return memcmp(found.hart_group_name, name_slot, sizeof found.hart_group_name) == 0
             ? Found::kPresent
             : Found::kAbsent;
}

Found find_partition_at(mfile *handle, uint16_t id) {
  if (!handle) return Found::kUnknown;
  PartitionReg found;
  memset(&found, 0, sizeof found);
  found.hart_partition_id = id;
  return found_by_read(reg_access_nic_zva_hart_partition(handle, REG_ACCESS_METHOD_GET, &found));
}

// look is never called with a null handle. The reread object lives until the return, so a reopened
// device is closed after look has finished with it.
Found settle_lost_destroy(mfile *handle, const char *device, const char *object, int status,
                          const std::function<Found(mfile *)> &look) {
  RereadHandle reread(handle, device);
  const Found found = reread.get() ? look(reread.get()) : Found::kUnknown;
  const unsigned code = static_cast<unsigned>(status);
  if (found == Found::kAbsent) {
    printf("The destroy of %s was not confirmed (error code: %x), but the device no longer "
           "holds it: the destroy took effect\n",
           object, code);
  } else if (found == Found::kUnknown) {
    printf("%s may still be on the device: its destroy was not confirmed (error code: %x)\n",
           object, code);
  }
  return found;
}

}  // namespace unconfirmed
