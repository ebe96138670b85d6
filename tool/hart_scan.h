// The walk over group ids 1 to 15 or partition ids 1 to max_num_zva_hart_partition that
// every listing and every check of existing objects makes, with one reading of a failed
// read for all of them.
//
// The device answers a read of an id that holds nothing with "bad parameter": that id is
// passed over. On a device-object road whose library folds every refusal of the firmware
// into "register access not supported" (the switch operating system's register library),
// that is the form the same answer takes, and it is passed over too: the capability read
// before every walk has shown that the register road itself works. Any other failure (another register status, an ICMD status, a transport or
// library code) leaves the device's objects unknown, so the walk stops there with the
// one-id message and -1: no listing prints a total and no check runs on part of the
// objects.
#ifndef BRENMOOR_TOOL_HART_SCAN_H
#define BRENMOOR_TOOL_HART_SCAN_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#include <stdint.h>
#include <stdio.h>

#include "reg_access/reg_access.h"
#include "tool/group_read.h"
#include "tool/utility_functions.h"

namespace hart_scan {

typedef reg_access_hca_nic_zva_hart_group_reg_ext GroupReg;
typedef reg_access_hca_nic_zva_hart_partition_reg_ext PartitionReg;

enum class Read { kFound,
                  kNothing,
                  kFailed };

inline Read classify(int status) {
  if (status == 0) return Read::kFound;
  return status == ME_REG_ACCESS_BAD_PARAM || status == ME_REG_ACCESS_NOT_SUPPORTED ? Read::kNothing
                                                                                    : Read::kFailed;
}

inline void report_group_failure(uint16_t id, int status) {
  printf("Unexpected error when querying group id: %d. Error code: %x\nTerminating..\n", id,
         static_cast<unsigned>(status));
}

inline void report_partition_failure(uint16_t id, int status) {
  printf("Error when querying partition id: %d. Error code: %x\nTerminating..\n", id,
         static_cast<unsigned>(status));
}

// What a walk ended with.
enum Walk { kWalkDone = 0,
            kWalkStopped = 1,
            kWalkFailed = -1 };

// Reads group ids 1 to 15 into *reg, each read setting only hart_group_id (the other request
// fields are what the previous reply left), and calls found(*reg, id) for every group; found
// returns false to stop the walk there.
template <typename Found>
Walk walk_groups(mfile *handle, GroupReg *reg, Found found) {
  for (uint16_t id = HART_GROUP_ID_FIRST; id <= HART_GROUP_ID_LAST; ++id) {
    const int status = hart_group_get(handle, id, reg);
    const Read read = classify(status);
    if (read == Read::kNothing) continue;
    if (read == Read::kFailed) {
      report_group_failure(id, status);
      return kWalkFailed;
    }
    if (!found(*reg, id)) return kWalkStopped;
  }
  return kWalkDone;
}

// The same over partition ids 1 to max_num_zva_hart_partition; the id counts in a type wider
// than 16 bits, so a device with 65535 partitions ends the walk.
template <typename Found>
Walk walk_partitions(mfile *handle, PartitionReg *reg, Found found) {
  for (uint32_t id = 1; id <= max_num_zva_hart_partition; ++id) {
    reg->hart_partition_id = static_cast<uint16_t>(id);
    const int status = reg_access_nic_zva_hart_partition(handle, REG_ACCESS_METHOD_GET, reg);
    const Read read = classify(status);
    if (read == Read::kNothing) continue;
    if (read == Read::kFailed) {
      report_partition_failure(static_cast<uint16_t>(id), status);
      return kWalkFailed;
    }
    if (!found(*reg)) return kWalkStopped;
  }
  return kWalkDone;
}

}  // namespace hart_scan

#endif
