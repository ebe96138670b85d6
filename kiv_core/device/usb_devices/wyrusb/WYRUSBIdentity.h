// The USB identity of the WYRUSB adapter: the vendor and product ids that the device
// descriptor of a genuine adapter reports.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_WYRUSBIDENTITY_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_WYRUSBIDENTITY_H

#include <cstdint>

namespace kiv_core {

inline constexpr uint16_t kWYRUSBVendorId = 0x2F5A;
inline constexpr uint16_t kWYRUSBProductId = 0x0A11;

}  // namespace kiv_core

#endif
