// Linux i2c-dev nodes (ACCESS_TYPE_DEV_I2C): words, block chunks, I2C blocks and the bus
// scan as combined transfers (I2C_RDWR) on the node's descriptor, to the handle's I2C
// secondary address. A read is a write message of the address bytes followed by a read
// message (only the read message when there are no address bytes); a write is one message
// of the address bytes followed by the data.
#include <errno.h>
#include <linux/i2c.h>
#include <linux/i2c-dev.h>
#include <string.h>

#include "platform/platform.h"
#include "packets/packets_common.h"
#include "wyrcr/handle/access_methods.h"

namespace wyrcr_access {
namespace {

constexpr int kMaxData = WYRCR_I2C_BLOCK_MAX;

int rdwr(mfile *h, i2c_msg *messages, uint32_t count) {
  i2c_rdwr_ioctl_data request = {messages, count};
  return plat_ioctl(h->fd, I2C_RDWR, &request);
}

// One transfer of `length` bytes at `offset`: length, or the request's negative result.
int dev_transfer(mfile *h, bool write, uint32_t offset, uint8_t *data, int length) {
  uint8_t out[4 + kMaxData];
  int count = prepare_i2c_buf(out, h->i2c_addr_type, offset);
  if (count < 0 || length < 0 || length > kMaxData) {
    errno = EINVAL;
    return -1;
  }
  uint16_t secondary = h->i2c_secondary;
  i2c_msg messages[2];
  uint32_t used = 0;
  if (write) {
    memcpy(out + count, data, static_cast<size_t>(length));
    messages[used++] = {secondary, 0, static_cast<uint16_t>(count + length), out};
  } else {
    if (count > 0) messages[used++] = {secondary, 0, static_cast<uint16_t>(count), out};
    messages[used++] = {secondary, I2C_M_RD, static_cast<uint16_t>(length), data};
  }
  pxuc_open(h, offset);
  int rc = rdwr(h, messages, used);
  pxuc_close(h, offset);
  return rc < 0 ? rc : length;
}

bool answers_reads_only(int address) { return (address >= 0x30 && address <= 0x37) || (address >= 0x50 && address <= 0x5F); }

}  // namespace

int devi2c_read4(mfile *h, uint32_t offset, uint32_t *out) {
  uint8_t bytes[4];
  int rc = dev_transfer(h, false, offset, bytes, 4);
  if (rc != 4) return rc;
  *out = pop_from_buff_32(bytes, 0);
  return 4;
}

int devi2c_write4(mfile *h, uint32_t offset, uint32_t value) {
  uint8_t bytes[4];
  push_to_buff_32(bytes, 0, value);
  return dev_transfer(h, true, offset, bytes, 4);
}

int devi2c_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  int rc = mread64(h, offset, buffer, length);
  if (rc == length) fix_endianness(buffer, length, 0);
  return rc;
}

int devi2c_write_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  return write_swapped_chunk(h, offset, buffer, length);
}

int devi2c_block(mfile *h, bool write, uint32_t offset, uint8_t *buffer, int length) {
  return dev_transfer(h, write, offset, buffer, length);
}

// Every address is tried: the ranges where memories usually sit with a one-byte read (no
// address bytes, so nothing is written to them), the others with a write of no bytes.
int devi2c_detect(mfile *h, uint8_t *map) {
  for (int address = 0; address < 128; ++address) {
    h->i2c_secondary = static_cast<uint8_t>(address);
    uint8_t byte = 0;
    i2c_msg message = {static_cast<uint16_t>(address), 0, 0, &byte};
    if (answers_reads_only(address)) {
      message.flags = I2C_M_RD;
      message.len = 1;
    }
    map[address] = rdwr(h, &message, 1) >= 0 ? 1 : 0;
  }
  return 0;
}

}  // namespace wyrcr_access
