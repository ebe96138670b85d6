// One exchange with the WYRUSB adapter: a request sent whole in one bulk OUT transfer and a
// response buffer filled by one bulk IN transfer. The caller sizes and zero-fills the
// response; its last byte is the adapter's status (0 = success).
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_SWYRUSBHEADERTRANSACTION_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_SWYRUSBHEADERTRANSACTION_H

#include <cstdint>
#include <vector>

namespace kiv_core {

struct sWYRUSBHeaderTransaction {
  std::vector<uint8_t> request;
  std::vector<uint8_t> response;
  // Bytes the bulk IN transfer returned, -1 when it failed.
  int32_t bytes_received = 0;
};

}  // namespace kiv_core

#endif
