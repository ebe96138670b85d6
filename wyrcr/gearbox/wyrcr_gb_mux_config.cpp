// The software I2C multiplexer of a gearbox board: the gearbox devices and the manager sit
// on channels of a multiplexer at secondary address 0x32, so right after the open of a
// gearbox reached over the USB adapter the multiplexer is set to the gearbox's channel.
#include <stdio.h>

#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_gearbox.h"

namespace {

constexpr uint8_t kMuxSecondary = 0x32;
constexpr uint8_t kMuxAddressWidth = 2;
constexpr uint32_t kMuxChannelOffset = 0x25DC;
constexpr uint16_t kManagerChannel = 0x10;
constexpr uint16_t kFirstDeviceChannel = 0x20;
constexpr int kDeviceChannels = 4;
constexpr uint16_t kNoChannel = 0xFF;

}  // namespace

extern "C" {

uint16_t get_mux_config_val(int index) {
  if (index < 0 || index >= kDeviceChannels) return kNoChannel;
  return static_cast<uint16_t>(kFirstDeviceChannel + index);
}

int config_gearbox_sw_mux(mfile *h) {
  if (!h || (!h->gearbox.is_gearbox_device && !h->gearbox.is_gearbox_manager)) {
    printf("-E- Device is not gearbox. No configuration is needed.\n");
    return -1;
  }
  const uint16_t wanted = h->gearbox.is_gearbox_manager ? kManagerChannel : get_mux_config_val(h->gearbox.gearbox_index);
  const uint8_t secondary = h->i2c_secondary;
  uint8_t width = 0;
  const bool width_known = mget_i2c_addr_width(h, &width) == 0;
  mset_i2c_secondary(h, kMuxSecondary);
  mset_i2c_addr_width(h, kMuxAddressWidth);

  int rc = 0;
  uint8_t channel[2] = {};
  if (mread_i2cblock(h, kMuxSecondary, kMuxAddressWidth, kMuxChannelOffset, channel, 2) < 2) {
    printf("-E- Count not configure SW Mux for gearbox. Can't read from GW address.\n");
    rc = -1;
  } else if ((channel[0] | channel[1] << 8) != wanted) {
    uint8_t value[2] = {static_cast<uint8_t>(wanted & 0xFF), static_cast<uint8_t>(wanted >> 8)};
    if (mwrite_i2cblock(h, kMuxSecondary, kMuxAddressWidth, kMuxChannelOffset, value, 2) < 2) {
      printf("-E- Count not configure SW Mux for gearbox. Can't write to GW address.\n");
      rc = -1;
    }
  }
  if (rc == 0 && width_known && width > 0) {
    // The gearbox on its channel answers its id word; the value itself is not needed.
    uint8_t id[4] = {};
    mread_i2cblock(h, secondary, width, WYRCR_HW_ID_ADDRESS, id, width);
  }
  // Restored on every path, so a caller that keeps the handle finds it as it was.
  if (width_known) mset_i2c_addr_width(h, width);
  mset_i2c_secondary(h, secondary);
  return rc;
}

}  // extern "C"
