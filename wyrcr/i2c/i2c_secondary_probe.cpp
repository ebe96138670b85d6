// The I2C secondary-address probe of adapter and Linux I2C handles: the forced address when
// one is set, else the device id read at the usual address, with the secure-debug address
// 0x47 tried for the devices that answer there.
#include <stdio.h>
#include <stdlib.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr uint8_t kSecureDebugSecondary = 0x47;
constexpr int kMatchTries = 100;
constexpr unsigned long kMatchWaitUs = 10000;

const uint32_t kSupported[] = HW_IDS_I2C_PROBE_SUPPORTED;
const uint32_t kSecureDebug[] = HW_IDS_I2C_PROBE_SECURE_DEBUG;

template <size_t N>
bool listed(const uint32_t (&table)[N], uint32_t id) {
  for (uint32_t v : table)
    if (v == id) return true;
  return false;
}

}  // namespace

extern "C" int change_i2c_secondary_address(mfile *h) {
  if (!h) return 1;
  if (h->access_type != ACCESS_TYPE_USB_ADAPTER && h->access_type != ACCESS_TYPE_DEV_I2C &&
      h->access_type != ACCESS_TYPE_NDC)
    return 0;
  int forced = wyrcr_handle::forced_i2c_address();
  if (forced != -1) {
    mset_i2c_secondary(h, static_cast<uint8_t>(forced));
    return 0;
  }
  wyrcr_trace("trying to read from 0x48\n");
  uint32_t first = 0;
  if (read_device_id(h, &first) != 4) return 1;
  if (!listed(kSupported, first)) {
    wyrcr_trace("Not supported device, trying to read from 0x47\n");
    mset_i2c_secondary(h, kSecureDebugSecondary);
    uint32_t id = 0;
    if (read_device_id(h, &id) == 4 && listed(kSecureDebug, id)) {
      wyrcr_trace("I2C secondary set to 0x47\n");
      return 0;
    }
    return 1;
  }
  if (!listed(kSecureDebug, first)) return 0;
  mset_i2c_secondary(h, kSecureDebugSecondary);
  uint32_t id = 0;
  if (read_device_id(h, &id) != 4) return 1;
  for (int i = 0; id != first; ++i) {
    if (i >= kMatchTries) return 1;
    plat_usleep(kMatchWaitUs);
    if (read_device_id(h, &id) != 4) return 1;
  }
  wyrcr_trace("I2C secondary set to 0x47\n");
  return 0;
}
