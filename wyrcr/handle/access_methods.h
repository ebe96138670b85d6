// The access methods of handles: one entry per access type, each with its word read and
// write, its chunk size and its block read and write of one chunk. mread4/mwrite4 and the
// block transfers look the handle's access type up here; each method lives in its own
// file (access_*.cpp). A road that lands adds or replaces its row in access_methods.cpp.
#ifndef BRENMOOR_WYRCR_ACCESS_METHODS_H
#define BRENMOOR_WYRCR_ACCESS_METHODS_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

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
// ACCESS_TYPE_INBAND: the bytes of one configuration-space MAD of the device object.
int inband_chunk_size(mfile *handle);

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

// Shared by the I2C roads: the address bytes of `offset` in the form `addr_type` (the
// handle's i2c_addr_type) into buffer, most significant first; their count, or -1 for an
// unknown form. And a block-write chunk whose words are swapped in a copy and written as an
// I2C block (mwrite64).
int prepare_i2c_buf(uint8_t *buffer, uint32_t addr_type, uint32_t offset);
int write_swapped_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
// The PXUC window around an I2C transfer at `offset` (nothing unless the handle is the
// Vantor chip and the offset lies in the window).
void pxuc_open(mfile *handle, uint32_t offset);
void pxuc_close(mfile *handle, uint32_t offset);

// USB-to-I2C adapters (ACCESS_TYPE_USB_ADAPTER, ACCESS_TYPE_NDC). The chunk size is 128
// bytes when adapter block transfers work (asked once per process), else 4.
int usb_read4(mfile *handle, uint32_t offset, uint32_t *out);
int usb_write4(mfile *handle, uint32_t offset, uint32_t value);
int usb_chunk_size(mfile *handle);
int usb_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int usb_write_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int usb_i2c_block(mfile *handle, bool write, uint32_t offset, uint8_t *buffer, int length);
int usb_detect(mfile *handle, uint8_t *map);

// Linux i2c-dev (ACCESS_TYPE_DEV_I2C).
int devi2c_read4(mfile *handle, uint32_t offset, uint32_t *out);
int devi2c_write4(mfile *handle, uint32_t offset, uint32_t value);
int devi2c_read_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int devi2c_write_chunk(mfile *handle, uint32_t offset, uint32_t *buffer, int length);
int devi2c_block(mfile *handle, bool write, uint32_t offset, uint8_t *buffer, int length);
int devi2c_detect(mfile *handle, uint8_t *map);

}  // namespace wyrcr_access

extern "C" {
// I2C blocks and bus scans of the adapter and Linux I2C handles (length, or -1 with errno;
// scan 0 or -1).
int wyrcr_i2c_adapter_block(mfile *handle, int write, uint32_t offset, uint8_t *buffer, int length);
int wyrcr_i2c_adapter_detect(mfile *handle, uint8_t *map);
}

#endif
