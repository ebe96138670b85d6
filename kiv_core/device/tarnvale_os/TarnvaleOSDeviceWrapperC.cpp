#include "kiv_core/device/tarnvale_os/TarnvaleOSDeviceWrapperC.h"

#include "kiv_core/device/tarnvale_os/TarnvaleOSDevice.h"

extern "C" int get_register_maximum_size(void *device) {
  // The handle keeps its device object as a kiv_core::Device; any other class has no size.
  auto *switch_os = dynamic_cast<TarnvaleOSDevice *>(static_cast<kiv_core::Device *>(device));
  if (!switch_os) return TarnvaleOSRegAccess::kDefaultMaximumSize;
  try {
    return switch_os->GetRegisterMaximumSize();
  } catch (...) {
    return TarnvaleOSRegAccess::kDefaultMaximumSize;
  }
}
