// Pieces shared by the I2C roads (USB-to-I2C adapters, Linux i2c-dev and the adapter's own
// gateways): the address bytes of a transfer and the block-write chunk that goes out as an
// I2C block.
#include <errno.h>
#include <string.h>

#include "wyrcr/handle/access_methods.h"

namespace wyrcr_access {

int prepare_i2c_buf(uint8_t *buffer, uint32_t addr_type, uint32_t offset) {
  switch (addr_type) {
    case 0:
      buffer[0] = static_cast<uint8_t>(offset >> 8);
      buffer[1] = static_cast<uint8_t>(offset);
      return 2;
    case 1:
      buffer[0] = static_cast<uint8_t>(offset >> 24);
      buffer[1] = static_cast<uint8_t>(offset >> 16);
      buffer[2] = static_cast<uint8_t>(offset >> 8);
      buffer[3] = static_cast<uint8_t>(offset);
      return 4;
    case 2:
      buffer[0] = static_cast<uint8_t>(offset);
      return 1;
    case 3:
      return 0;
    default:
      return -1;
  }
}

int write_swapped_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  // The words are swapped in a copy: the caller's buffer stays as it was given.
  uint32_t copy[WYRCR_I2C_BLOCK_MAX / 4 + 1] = {};
  if (length < 0 || length > WYRCR_I2C_BLOCK_MAX) {
    errno = EINVAL;
    return -1;
  }
  memcpy(copy, buffer, static_cast<size_t>(length));
  fix_endianness(copy, length, 0);
  return mwrite64(h, offset, copy, length);
}

}  // namespace wyrcr_access
