// Cables and cable chips, served by the cables plug-in (ACCESS_TYPE_CABLE,
// ACCESS_TYPE_CABLE_CHIP). A missing plug-in or operation gives -1 with ENOTSUP.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "wyrcr/handle/access_methods.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/support/trace.h"

namespace wyrcr_access {
namespace {

// Traces a plug-in call when KIV_DEBUG is set; `called` is 0 when the operation ran.
void trace(const char *operation, int called, int result) {
  if (called == 0)
    wyrcr_trace("-D- Calling %s\n-D- %s return: %d\n", operation, operation, result);
  else
    wyrcr_trace("-D- Calling %s\n-D- %s was not found\n", operation, operation);
}

int word_result(const char *operation, int called, int result) {
  trace(operation, called, result);
  if (called != 0) {
    errno = ENOTSUP;
    return -1;
  }
  return result == 0 ? 4 : -1;
}

}  // namespace

int cable_read4(mfile *h, uint32_t offset, uint32_t *out) {
  int r = 0;
  int called = wyrcr_cable_read4(h, offset, out, &r);
  return word_result("cordlet_read4", called, r);
}

int cable_write4(mfile *h, uint32_t offset, uint32_t value) {
  int r = 0;
  int called = wyrcr_cable_write4(h, offset, value, &r);
  return word_result("cordlet_write4", called, r);
}

int cable_block(mfile *h, bool write, uint32_t offset, uint32_t *buffer, int length) {
  int r = 0;
  int called = write ? wyrcr_cable_write4_block(h, offset, buffer, length, &r)
                     : wyrcr_cable_read4_block(h, offset, buffer, length, &r);
  trace(write ? "cordlet_write4_block" : "cordlet_read4_block", called, r);
  if (called != 0) {
    errno = ENOTSUP;
    return -1;
  }
  // r is the part the plug-in did not move; a value outside the length says nothing
  // trustworthy about what moved.
  if (r < 0 || r > length) {
    errno = EIO;
    return 0;
  }
  return length - r;
}

int cable_chip_read4(mfile *h, uint32_t offset, uint32_t *out) {
  int r = 0;
  int called = wyrcr_cable_chip_read4(h, offset, out, &r);
  return word_result("cordlet_chip_read4", called, r);
}

int cable_chip_write4(mfile *h, uint32_t offset, uint32_t value) {
  int r = 0;
  int called = wyrcr_cable_chip_write4(h, offset, value, &r);
  return word_result("cordlet_chip_write4", called, r);
}

int cable_chip_read_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  int r = 0;
  int called = wyrcr_cable_chip_read4_block(h, offset, buffer, length, &r);
  trace("cordlet_chip_read4_block", called, r);
  if (called != 0) errno = ENOTSUP;
  return called == 0 && r == 0 ? length : -1;
}

int cable_chip_write_chunk(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  int r = 0;
  int called = wyrcr_cable_chip_write4_block(h, offset, buffer, length, &r);
  trace("cordlet_chip_write4_block", called, r);
  if (called != 0) errno = ENOTSUP;
  return called == 0 && r == 0 ? length : -1;
}

}  // namespace wyrcr_access
