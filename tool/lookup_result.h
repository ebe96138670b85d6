// What the quiet reads after a lost reply look for and answer: the group and partition
// registers as read, and whether the object sought was found. Shared by the reads of the
// device's groups (device_groups.h) and the settling of a change (unconfirmed_change.h),
// so that neither needs the other's header.
#ifndef BRENMOOR_TOOL_LOOKUP_RESULT_H
#define BRENMOOR_TOOL_LOOKUP_RESULT_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#include "reg_access/reg_access.h"

namespace unconfirmed {

typedef reg_access_hca_nic_zva_hart_group_reg_ext GroupReg;
typedef reg_access_hca_nic_zva_hart_partition_reg_ext PartitionReg;

// A lookup's answer: the object is on the device, it is not (every place it could be was
// read and answered), or the reads could not tell.
enum class Found { kPresent,
                   kAbsent,
                   kUnknown };

}  // namespace unconfirmed

#endif
