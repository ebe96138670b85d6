// Record building for the open road: the records of the whole system with only the wanted
// ones filled in, and the user-level record of one function read on its own.
#ifndef BRENMOOR_WYRCR_DEVICE_RECORDS_H
#define BRENMOOR_WYRCR_DEVICE_RECORDS_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_records {

// Decides on a record whose names, type and PCI address are set (nothing else yet) whether
// the caller keeps it.
using Keep = bool (*)(const dev_info &record, const void *context);

// mdevices_info_v, with only the records that `keep` accepts (all of them when it is null):
// a kept record is byte for byte the one mdevices_info_v gives, and the sysfs details
// (configuration header, names, NUMA node, virtual functions) are read for kept PCI
// records only. Null with count 0 when no record is kept. Free with mdevices_info_destroy.
dev_info *build_kept(uint32_t mask, int all_functions, Keep keep, const void *context, int *count);

// The record that user-level discovery of every function (mdevices_info_v_ul with all
// functions) makes for the function at this address, less its virtual-function records,
// read from that function's own sysfs files only: true and the record in `out` (release
// its lists with free_record_lists), false when discovery would not list the function.
bool user_level_record(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, dev_info *out);

// Frees the name lists and virtual-function records of one record (not the record itself).
void free_record_lists(dev_info *record);

}  // namespace wyrcr_records

#endif
