// Helpers of the sysfs routines that record building shares.
#ifndef BRENMOOR_WYRCR_PCI_SYSFS_INTERNAL_H
#define BRENMOOR_WYRCR_PCI_SYSFS_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stddef.h>
#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_sysfs {

// Reads the WYRCR_PCI_HEADER_LEN-byte configuration header: 0, or 1. A short read is always
// reported on standard error; a file that does not open only when asked. With `dir_fd` (the
// function's own directory, open) the file is opened inside it; negative: by its path.
int read_config_header(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, uint8_t *buffer,
                       bool report_open_failure, int dir_fd);

// is_supported_device, with `devices_fd` the PCI device directory open (its files opened
// inside it), or negative (by their paths).
int supported_device_at(int devices_fd, const char *pci_name);

// Fills the identifiers of a record from a configuration header (little-endian words).
void parse_config_header(const uint8_t *header, dev_info *record);

// Frees `count` virtual-function records with their name lists, then the array.
void destroy_vf_info(vf_info_t *vfs, size_t count);

}  // namespace wyrcr_sysfs

#endif
