// The PXUC window of the Vantor chip: I2C transfers to its offsets 0x1800000 to 0x2FFFFFF
// are bracketed by two gateway writes that open the window and two that close it. A failed
// gateway write is only traced; the transfer goes on.
#include <stdio.h>
#include <stdlib.h>

#include "wyrcr/handle/access_methods.h"
#include "wyrcr/support/trace.h"

namespace wyrcr_access {
namespace {

constexpr uint32_t kWindowFirst = 0x1800000;
constexpr uint32_t kWindowLast = 0x2FFFFFF;
constexpr uint32_t kGatewayLow = 0x3098410;
constexpr uint32_t kGatewayHigh = 0x3098414;

bool in_window(mfile *h, uint32_t offset) {
  return offset >= kWindowFirst && offset <= kWindowLast && is_vantor_device(h);
}

void gateway_write(mfile *h, uint32_t address, uint32_t value) {
  if (mwrite4(h, address, value) != 4) wyrcr_trace("failed to write to PXUC GW in address: 0x%8x\n", address);
}

}  // namespace

void pxuc_open(mfile *h, uint32_t offset) {
  if (!in_window(h, offset)) return;
  gateway_write(h, kGatewayLow, 0);
  gateway_write(h, kGatewayHigh, 0x3FFFFFF);
}

void pxuc_close(mfile *h, uint32_t offset) {
  if (!in_window(h, offset)) return;
  gateway_write(h, kGatewayLow, 0xC00000);
  gateway_write(h, kGatewayHigh, 0x3FFFFF);
}

}  // namespace wyrcr_access
