// The table of access methods, keyed by access type, and the word-by-word block helpers.
#include "wyrcr/handle/access_methods.h"

#include <errno.h>
#include <string.h>

namespace wyrcr_access {
namespace {

// The handle is ignored; the parameter only makes these constants fit Method::chunk_size.
int chunk_4(mfile *) { return 4; }
int chunk_32(mfile *) { return 32; }
int chunk_64(mfile *) { return 64; }
int chunk_256(mfile *) { return 256; }

// Takes the place of a null entry in the LPC row, for which move_chunk would set EPERM instead of
// EINVAL.
int refuse_chunk_einval(mfile *, uint32_t, uint32_t *, int) {
  errno = EINVAL;
  return -1;
}

int lpc_read4(mfile *handle, uint32_t offset, uint32_t *out) { return mread4_block(handle, offset, out, 4); }
int lpc_write4(mfile *handle, uint32_t offset, uint32_t value) { return mwrite4_block(handle, offset, &value, 4); }

// Entries follow the field order of Method. A null word entry makes mread4 or mwrite4 fail with
// ENOTSUP, a null chunk size counts as 4 and a null chunk function fails with EPERM. Block
// transfers of local cable handles never get that far, since block_transfer hands them to
// cable_block first. Rows that use write_words need a write4 that does not come back through block
// writes, or the calls would recurse without end.
const Method kMethods[] = {
    {ACCESS_TYPE_SWITCH_OS, object_read4, object_write4, chunk_4, object_read_chunk, object_write_chunk},
    {ACCESS_TYPE_INBAND, object_read4, object_write4, inband_chunk_size, object_read_chunk, object_write_chunk},
    {ACCESS_TYPE_LPC, lpc_read4, lpc_write4, chunk_256, refuse_chunk_einval, refuse_chunk_einval},
    {ACCESS_TYPE_PCI_MEM, mapped_read4, mapped_write4, mapped_chunk_size, mapped_read_chunk, write_words},
    {ACCESS_TYPE_PPC, mapped_read4, mapped_write4, ppc_chunk_size, mapped_read_chunk, write_words},
    {ACCESS_TYPE_PCI_CONF, conf_read4, conf_write4, conf_chunk_size, conf_read_chunk, conf_write_chunk},
    {ACCESS_TYPE_BAR_GW, bar_gw_read4, bar_gw_write4, mapped_chunk_size, mapped_read_chunk, write_words},
    {ACCESS_TYPE_LIVEFISH, livefish_read4, livefish_write4, chunk_4, livefish_read_chunk, livefish_write_chunk},
    {ACCESS_TYPE_USB_ADAPTER, usb_read4, usb_write4, usb_chunk_size, usb_read_chunk, usb_write_chunk},
    {ACCESS_TYPE_NDC, usb_read4, usb_write4, usb_chunk_size, usb_read_chunk, usb_write_chunk},
    {ACCESS_TYPE_DEV_I2C, devi2c_read4, devi2c_write4, chunk_32, devi2c_read_chunk, devi2c_write_chunk},
    {ACCESS_TYPE_CABLE, cable_read4, cable_write4, nullptr, nullptr, nullptr},
    {ACCESS_TYPE_CABLE_CHIP, cable_chip_read4, cable_chip_write4, chunk_64, cable_chip_read_chunk,
     cable_chip_write_chunk},
    {ACCESS_TYPE_GEARBOX, nullptr, nullptr, chunk_256, nullptr, nullptr},
};

}  // namespace

const Method *find_method(uint32_t access_type) {
  for (const Method &m : kMethods)
    if (m.access_type == access_type) return &m;
  return nullptr;
}

// Each word passes through all of mread4, including its lost-handle check and gearbox redirection.
// A failure at the third word returns -1 although two words are already in the buffer.
int read_words(mfile *handle, uint32_t offset, uint32_t *buffer, int length) {
  if (length % 4 != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int i = 0; i < length / 4; ++i) {
    uint32_t word = 0;
    if (mread4(handle, offset + 4u * static_cast<uint32_t>(i), &word) != 4) return -1;
    memcpy(reinterpret_cast<uint8_t *>(buffer) + 4 * i, &word, 4);
  }
  return length;
}

// Words before a failing one have already been written when -1 comes back, and the count
// block_transfer returns leaves them out.
int write_words(mfile *handle, uint32_t offset, uint32_t *buffer, int length) {
  if (length % 4 != 0) {
    errno = EINVAL;
    return -1;
  }
  for (int i = 0; i < length / 4; ++i) {
    uint32_t word = 0;
    memcpy(&word, reinterpret_cast<const uint8_t *>(buffer) + 4 * i, 4);
    if (mwrite4(handle, offset + 4u * static_cast<uint32_t>(i), word) != 4) return -1;
  }
  return length;
}

}  // namespace wyrcr_access
