// The access methods of handles: one entry per access type, each with its word read and
// write, its chunk size and its block read and write of one chunk. mread4/mwrite4 and the
// block transfers look the handle's access type up here; each method lives in its own
// file (access_*.cpp). A road that lands adds or replaces its row in access_methods.cpp.
#ifndef BRENMOOR_WYRCR_ACCESS_METHODS_H
#define BRENMOOR_WYRCR_ACCESS_METHODS_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_access {

struct Method {
  uint32_t access_type;
  int (*read4)(mfile *handle, uint32_t offset, uint32_t *out);
  int (*write4)(mfile *handle, uint32_t offset, uint32_t value);
  // Chunk size in bytes for block transfers.
  int (*chunk_size)(mfile *handle);
  // One chunk: the bytes moved, or -1 with errno.
  int (*read_chunk)(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
  int (*write_chunk)(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
};

// The row of an access type, or null (no word or block access).
const Method *find_method(uint32_t access_type);

// Word by word through mread4/mwrite4; a length that is not a multiple of 4 moves nothing.
int read_words(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int write_words(mfile *handle, uint32_t offset, uint32_t *buffer, int length);

// Driver configuration-cycle node (ACCESS_TYPE_PCI_CONF).
int conf_read4(mfile *handle, uint32_t offset, uint32_t *out);
int conf_write4(mfile *handle, uint32_t offset, uint32_t value);
int conf_chunk_size(mfile *handle);
int conf_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int conf_write_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
// The driver block request for one chunk of at most 256 bytes.
int driver_block(mfile *handle, bool write, uint32_t offset, uint32_t *buffer, int length);

// Mapped device space (ACCESS_TYPE_PCI_MEM, ACCESS_TYPE_PPC).
int mapped_read4(mfile *handle, uint32_t offset, uint32_t *out);
int mapped_write4(mfile *handle, uint32_t offset, uint32_t value);
int mapped_chunk_size(mfile *handle);
int ppc_chunk_size(mfile *handle);
int mapped_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);

// Two-word gateway inside a mapped BAR (ACCESS_TYPE_BAR_GW).
int bar_gw_read4(mfile *handle, uint32_t offset, uint32_t *out);
int bar_gw_write4(mfile *handle, uint32_t offset, uint32_t value);

// Flash-recovery file node (ACCESS_TYPE_LIVEFISH).
int livefish_read4(mfile *handle, uint32_t offset, uint32_t *out);
int livefish_write4(mfile *handle, uint32_t offset, uint32_t value);
int livefish_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int livefish_write_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);

// Device objects of the object layer (ACCESS_TYPE_SWITCH_OS, ACCESS_TYPE_INBAND).
int object_read4(mfile *handle, uint32_t offset, uint32_t *out);
int object_write4(mfile *handle, uint32_t offset, uint32_t value);
int object_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int object_write_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);

// Cables plug-in (ACCESS_TYPE_CABLE, ACCESS_TYPE_CABLE_CHIP).
int cable_read4(mfile *handle, uint32_t offset, uint32_t *out);
int cable_write4(mfile *handle, uint32_t offset, uint32_t value);
// The whole length at once through the cables plug-in: the length less the part the
// plug-in did not move, or -1 with ENOTSUP when the operation is missing.
int cable_block(mfile *handle, bool write, uint32_t offset, uint32_t *buffer, int length);
int cable_chip_read4(mfile *handle, uint32_t offset, uint32_t *out);
int cable_chip_write4(mfile *handle, uint32_t offset, uint32_t value);
int cable_chip_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int cable_chip_write_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);

}  // namespace wyrcr_access

#endif
