// The quiet read of the device's HART groups, and the lookup of one group among them.
#include "tool/device_groups.h"

#include <string.h>

#include "tool/group_read.h"
#include "tool/hart_scan.h"

namespace unconfirmed {

// Both fields are compared as whole byte ranges, so bytes after a name's terminating null count
// too.
bool same_group(const GroupReg &reg, const char *name_slot, const uint32_t *mask) {
  return memcmp(reg.hart_group_name, name_slot, sizeof reg.hart_group_name) == 0 &&
         memcmp(reg.member_mask, mask, sizeof reg.member_mask) == 0;
}

void read_device_groups(mfile *handle, DeviceGroups *groups, const std::function<bool()> &stop,
                        const char *name_slot, const uint32_t *mask) {
  // Cleared first so that each early return below leaves it false, and find_in then cannot report
  // a group as absent.
  groups->all_read = false;
  if (!handle) return;
  bool answered = true;
  for (uint16_t id = HART_GROUP_ID_FIRST; id <= HART_GROUP_ID_LAST; ++id) {
    if (stop && stop()) return;
    GroupReg &reg = groups->group[id];
    memset(&reg, 0, sizeof reg);
    const int status = hart_group_get(handle, id, &reg);
    groups->held[id] = status == 0;
    // A failed read does not end the loop: if only id 7 fails, ids 8 to 15 are still read and can
    // be found, but absence is no longer provable.
    if (status != 0 && hart_scan::classify(status) != hart_scan::Read::kNothing) answered = false;
    if (name_slot && groups->held[id] && same_group(reg, name_slot, mask)) return;
  }
  groups->all_read = answered;
}

Found find_in(const DeviceGroups &groups, const char *name_slot, const uint32_t *mask, uint16_t *id) {
  for (uint16_t at = HART_GROUP_ID_FIRST; at <= HART_GROUP_ID_LAST; ++at) {
    if (groups.held[at] && same_group(groups.group[at], name_slot, mask)) {
      *id = at;
      return Found::kPresent;
    }
  }
  // Reached only without a match, where an unread or unanswered id could still hold the group.
  return groups.all_read ? Found::kAbsent : Found::kUnknown;
}

}  // namespace unconfirmed
