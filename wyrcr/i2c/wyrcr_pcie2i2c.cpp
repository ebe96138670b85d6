// Transfers of pcie_to_i2c handles through the PCIe-to-I2C engine: the handle's offset
// width and secondary address, one engine context, up to three attempts.
#include <errno.h>
#include <stdlib.h>

#include "wyrcr/wyrcr_pcie2i2c.h"

namespace {
// Counts every run of the engine, the first included, so a transfer that keeps failing is tried
// three times in total.
constexpr int kAttempts = 3;
}

extern "C" {

int p2i_read(mfile *h, uint32_t offset, void *buffer, int length) {
  return wrap_p2i_func(h, offset, buffer, length, SMBUS_OP_READ);
}

int p2i_write(mfile *h, uint32_t offset, void *buffer, int length) {
  return wrap_p2i_func(h, offset, buffer, length, SMBUS_OP_WRITE);
}

// Clears pcie_to_i2c for the duration of the transfer. conf_read4 and mapped_read4 route to this
// engine while the flag is set, so a word access made on the same handle from inside the transfer
// would otherwise recurse. The saved value goes back on success and failure alike.
int wrap_p2i_func(mfile *h, uint32_t offset, void *buffer, int length, int operation) {
  int32_t saved = h->pcie_to_i2c;
  h->pcie_to_i2c = 0;
  int rc = p2i_gen_access(h, offset, buffer, length, operation);
  h->pcie_to_i2c = saved;
  return rc;
}

int p2i_gen_access(mfile *h, uint32_t offset, void *buffer, int length, int operation) {
  if (length < 0) {
    errno = EINVAL;
    return -1;
  }
  uint8_t width = 0;
  // A failed width lookup does not fail the transfer; it goes ahead with width 0.
  if (mget_i2c_addr_width(h, &width) != 0) width = 0;
  auto *context = static_cast<smbus_kiv_context *>(calloc(1, sizeof(smbus_kiv_context)));
  if (!context) {
    errno = ENOMEM;
    return -1;
  }
  bool done = false;
  // Each attempt repeats the whole transfer with the same context, stopping at the first 0.
  for (int attempt = 0; attempt < kAttempts && !done; ++attempt)
    done = smbus_kiv_execution(context, h, width, h->i2c_secondary, static_cast<uint32_t>(length),
                               static_cast<uint8_t *>(buffer), offset, operation) == 0;
  destroy_smbus(context);
  free(context);
  if (done) return length;
  errno = EIO;
  return -1;
}

int pcie2i2c_read4(mfile *h, uint32_t offset, uint32_t *out) { return p2i_read(h, offset, out, 4); }

int pcie2i2c_write4(mfile *h, uint32_t offset, uint32_t value) { return p2i_write(h, offset, &value, 4); }

int pcie2i2c_block(mfile *h, int write, uint32_t offset, uint8_t *buffer, int length) {
  return write ? p2i_write(h, offset, buffer, length) : p2i_read(h, offset, buffer, length);
}

}  // extern "C"
