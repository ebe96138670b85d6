// The USB-to-I2C adapters (ACCESS_TYPE_USB_ADAPTER, ACCESS_TYPE_NDC): words, block chunks,
// I2C blocks and the bus scan through the adapter's device object and its wyrusb_ entry
// points. A handle without a device object (a driver node merely named like an adapter)
// fails every transfer with EIO.
//
// The adapter takes the transfer's address bytes as one 32-bit value: the host word whose
// bytes in memory order are the first four bytes of the transfer (the address bytes, then
// zeros for a read or the data for a write), of which it sends as many as the width says.
#include <errno.h>
#include <string.h>

#include "kiv_core/device/usb_devices/USBDeviceWrapperC.h"
#include "packets/packets_common.h"
#include "wyrcr/handle/access_methods.h"

namespace wyrcr_access {
namespace {

// Longest transfer the adapter is handed: one 128-byte block chunk.
constexpr int kMaxTransfer = 128;
constexpr unsigned kReadWidthWithoutAddress = 4;

struct Transfer {
  bool write;
  bool tell_secondary;  // word writes keep the secondary address the adapter already has
};

// One adapter transfer of `length` bytes at `offset`: length, or -1 with errno.
int adapter_transfer(mfile *h, Transfer t, uint32_t offset, uint8_t *data, int length) {
  if (!h->device) {
    errno = EIO;
    return -1;
  }
  uint8_t address_bytes[4] = {};
  int count = prepare_i2c_buf(address_bytes, h->i2c_addr_type, offset);
  if (count < 0 || length < 0 || length > kMaxTransfer) {
    errno = EINVAL;
    return -1;
  }
  // The adapter's buffer is a run of words; the caller's bytes may lie anywhere.
  uint32_t staged[kMaxTransfer / 4] = {};
  if (t.write) memcpy(staged, data, static_cast<size_t>(length));
  uint8_t first[4] = {};
  memcpy(first, address_bytes, static_cast<size_t>(count));
  if (t.write) memcpy(first + count, data, static_cast<size_t>(length < 4 - count ? length : 4 - count));
  uint32_t address = 0;
  memcpy(&address, first, 4);
  // A read without address bytes still names four (zero) bytes, as the adapter expects.
  unsigned width = !t.write && count == 0 ? kReadWidthWithoutAddress : static_cast<unsigned>(count);

  // The window's own gateway writes set the adapter's width, so they go first.
  pxuc_open(h, offset);
  if (t.tell_secondary) wyrusb_update_slave_address(h->i2c_secondary, h->device);
  wyrusb_set_i2c_address_width(width, h->device);
  unsigned n = static_cast<unsigned>(length);
  int rc = t.write ? wyrusb_write(address, n, staged, h->device) : wyrusb_read(address, n, staged, h->device);
  pxuc_close(h, offset);
  if (rc != 0) {
    // An adapter that went away fails every later step of the handle at once.
    if (wyrusb_device_lost(h->device)) mfile_mark_lost(h, MFILE_LOST_DEVICE);
    errno = EIO;
    return -1;
  }
  if (!t.write) memcpy(data, staged, static_cast<size_t>(length));
  return length;
}

}  // namespace

int usb_read4(mfile *h, uint32_t offset, uint32_t *out) {
  uint8_t bytes[4];
  if (adapter_transfer(h, {false, true}, offset, bytes, 4) != 4) return -1;
  *out = pop_from_buff_32(bytes, 0);
  return 4;
}

int usb_write4(mfile *h, uint32_t offset, uint32_t value) {
  uint8_t bytes[4];
  push_to_buff_32(bytes, 0, value);
  return adapter_transfer(h, {true, false}, offset, bytes, 4) == 4 ? 4 : -1;
}

int usb_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  int rc = adapter_transfer(h, {false, true}, offset, reinterpret_cast<uint8_t *>(buffer), length);
  if (rc == length) fix_endianness(buffer, length, 0);
  return rc;
}

int usb_write_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return write_swapped_chunk(h, offset, buffer, length);
}

int usb_i2c_block(mfile *h, bool write, uint32_t offset, uint8_t *buffer, int length) {
  return adapter_transfer(h, {write, true}, offset, buffer, length);
}

int usb_detect(mfile *h, uint8_t *map) {
  if (!h->device || wyrusb_detect(map, h->device) != 0) {
    if (h->device && wyrusb_device_lost(h->device)) mfile_mark_lost(h, MFILE_LOST_DEVICE);
    errno = EIO;
    return -1;
  }
  return 0;
}

}  // namespace wyrcr_access
