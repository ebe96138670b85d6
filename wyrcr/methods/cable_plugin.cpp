// The cables plug-in on a handle: loading it into dl_ctx, calling its operations, and the
// server side of a remote cable byte access.
#include <errno.h>

#include "wyrcr/wyrcr_plugins.h"

namespace {

bool is_cables_context(const void *context) {
  if (!context) return false;
  int entry = static_cast<const wyrcr_dl_ctx *>(context)->entry;
  return entry == WYRCR_PLUGIN_CABLES || entry == WYRCR_PLUGIN_CABLES_ALT;
}

// The operation of a slot of the handle's cables plug-in, or null with errno ENOTSUP.
template <typename Function>
Function operation(const mfile *h, int slot) {
  wyrcr_dl_function f = h && is_cables_context(h->dl_ctx) ? wyrcr_dl_slot(h->dl_ctx, slot) : nullptr;
  if (!f) errno = ENOTSUP;
  return reinterpret_cast<Function>(f);
}

// Runs an operation when present: 0 with its result in *result, else -1 with ENOTSUP.
template <typename Function, typename... Args>
int call(mfile *h, int slot, int *result, Args... args) {
  Function f = operation<Function>(h, slot);
  if (!f) return -1;
  *result = f(h, args...);
  return 0;
}

}  // namespace

extern "C" {

int wyrcr_cable_plugin_load(mfile *h) {
  if (!h) {
    errno = EINVAL;
    return -1;
  }
  if (h->dl_ctx) {
    if (is_cables_context(h->dl_ctx)) return 0;
    errno = EBUSY;  // the handle carries another plug-in
    return -1;
  }
  wyrcr_dl_ctx *context = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_CABLES);
  if (!context) context = wyrcr_utils_load_dl_ctx(WYRCR_PLUGIN_CABLES_ALT);
  if (!context) return -1;
  h->dl_ctx = context;
  return 0;
}

int wyrcr_cable_open(mfile *h, int cable_index, int *result) {
  return call<cordlet_open_fn>(h, WYRCR_CORDLET_OPEN, result, cable_index);
}

int wyrcr_cable_chip_open(mfile *h, int port, int index, int *result) {
  return call<cordlet_chip_open_fn>(h, WYRCR_CORDLET_CHIP_OPEN, result, port, index);
}

int wyrcr_cable_close(mfile *h, int *result) { return call<cordlet_close_fn>(h, WYRCR_CORDLET_CLOSE, result); }

int wyrcr_cable_read4(mfile *h, uint32_t offset, uint32_t *out, int *result) {
  return call<cordlet_read4_fn>(h, WYRCR_CORDLET_READ4, result, offset, out);
}

int wyrcr_cable_write4(mfile *h, uint32_t offset, uint32_t value, int *result) {
  return call<cordlet_write4_fn>(h, WYRCR_CORDLET_WRITE4, result, offset, value);
}

int wyrcr_cable_read4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length, int *result) {
  return call<cordlet_block_fn>(h, WYRCR_CORDLET_READ4_BLOCK, result, offset, buffer, length);
}

int wyrcr_cable_write4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length, int *result) {
  return call<cordlet_block_fn>(h, WYRCR_CORDLET_WRITE4_BLOCK, result, offset, buffer, length);
}

int wyrcr_cable_chip_read4(mfile *h, uint32_t offset, uint32_t *out, int *result) {
  return call<cordlet_read4_fn>(h, WYRCR_CORDLET_CHIP_READ4, result, offset, out);
}

int wyrcr_cable_chip_write4(mfile *h, uint32_t offset, uint32_t value, int *result) {
  return call<cordlet_write4_fn>(h, WYRCR_CORDLET_CHIP_WRITE4, result, offset, value);
}

int wyrcr_cable_chip_read4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length, int *result) {
  return call<cordlet_block_fn>(h, WYRCR_CORDLET_CHIP_READ4_BLOCK, result, offset, buffer, length);
}

int wyrcr_cable_chip_write4_block(mfile *h, uint32_t offset, uint32_t *buffer, int length, int *result) {
  return call<cordlet_block_fn>(h, WYRCR_CORDLET_CHIP_WRITE4_BLOCK, result, offset, buffer, length);
}

int cordlet_remote_operation_server_side(mfile *h, uint32_t address, int length, uint8_t *buffer, int write) {
  if (write != 0 && write != 1) return -1;
  if (!h || length < 0 || (length > 0 && !buffer)) return -1;
  // The plug-in stays in dl_ctx for the next request (mclose releases it).
  if (wyrcr_cable_plugin_load(h) != 0) return -1;
  int result = -1;
  if (call<cordlet_bytes_fn>(h, write ? WYRCR_CORDLET_WRITE_BYTES : WYRCR_CORDLET_READ_BYTES, &result, address,
                             buffer, length) != 0)
    return -1;
  return result;
}

}  // extern "C"
