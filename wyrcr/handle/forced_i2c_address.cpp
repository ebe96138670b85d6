// The process-wide forced I2C secondary address: once set, the secondary-address probe of
// adapter and Linux I2C handles takes it instead of probing, and the remote open hands it to
// the server.
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"

namespace {

// -1 when no address is forced.
int forced_address = -1;

void forget_forced_address() { forced_address = -1; }

}  // namespace

namespace wyrcr_handle {

int forced_i2c_address() { return forced_address; }

}  // namespace wyrcr_handle

extern "C" {

void set_force_i2c_address(int address) {
  plat_register_cache_reset(forget_forced_address);
  forced_address = address;
}

}  // extern "C"
