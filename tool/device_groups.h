// The quiet read of the device's HART groups that the reads after a lost reply share: group
// ids 1 to 15 read in order, printing nothing, with one rule for a read that answers and one
// compare of a group's name and HARTs.
#ifndef BRENMOOR_TOOL_DEVICE_GROUPS_H
#define BRENMOOR_TOOL_DEVICE_GROUPS_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#include <stdint.h>

#include <functional>

#include "tool/lookup_result.h"
#include "tool/utility_functions.h"

namespace unconfirmed {

// True when reg holds the group of this 16-byte name slot and mask (HART_MASK_WORDS words).
bool same_group(const GroupReg &reg, const char *name_slot, const uint32_t *mask);

// What reads of the group ids showed: each id that held a group, with the group as read, and
// whether every id was read and answered (a group, or "no group" by hart_scan::classify).
struct DeviceGroups {
  bool held[HART_GROUP_ID_LAST + 1] = {};
  GroupReg group[HART_GROUP_ID_LAST + 1];
  bool all_read = false;
};

// Reads ids 1 to 15 into *groups in order. stop (when given) is asked before each read and
// ends the reading when true; with a name slot and mask given, the reading also ends after
// the id that holds that group. A null handle reads nothing.
void read_device_groups(mfile *handle, DeviceGroups *groups, const std::function<bool()> &stop,
                        const char *name_slot = nullptr, const uint32_t *mask = nullptr);

// Looks among the ids read for the group of this name slot and mask: kPresent with its id
// in *id, kAbsent when every id was read and answered without it, else kUnknown.
Found find_in(const DeviceGroups &groups, const char *name_slot, const uint32_t *mask, uint16_t *id);

}  // namespace unconfirmed

#endif
