// I2C blocks of PCI handles through the device's gateways: byte by byte through the I2C
// master, or, when the handle uses SMBus, up to four bytes per SMBus transaction.
#include <string.h>

#include "wyrcr/wyrcr_i2c.h"

namespace {

constexpr int kSmbusChunk = 4;

// One transfer of n bytes at offset: n, 0 or a negative result.
int master_byte(mfile *h, bool write, uint32_t offset, uint8_t *byte) {
  return write ? i2c_primary_write_cr(h, *byte, offset, 1) : i2c_primary_read_cr(h, byte, offset, 1);
}

int smbus_bytes(mfile *h, bool write, uint32_t offset, uint8_t *bytes, int n) {
  if (!write) return smbus_primary_read(h, bytes, offset, n);
  uint32_t value = 0;  // the bytes in memory order, so they go out in buffer order
  memcpy(&value, bytes, static_cast<size_t>(n));
  return smbus_primary_write(h, value, offset, n);
}

// The size of the next transfer at `done` of `length`.
int step_of(const mfile *h, bool write, int done, int length) {
  if (!h->use_smbus) return 1;
  if (write && length == 2) return 2;
  if (write && h->i2c_addr_type == 2) return 1;
  return length - done < kSmbusChunk ? length - done : kSmbusChunk;
}

}  // namespace

extern "C" int wyrcr_i2c_gateway_block(mfile *h, int write, uint32_t offset, uint8_t *buffer, int length) {
  int done = 0;
  while (done < length) {
    int n = step_of(h, write != 0, done, length);
    uint32_t at = offset + static_cast<uint32_t>(done);
    int rc = h->use_smbus ? smbus_bytes(h, write != 0, at, buffer + done, n)
                          : master_byte(h, write != 0, at, buffer + done);
    if (rc < 0) return rc;
    if (rc == 0) break;
    done += n;
  }
  return done;
}
