// The device classes that the factory builds. Each device class adds its row here, with a
// creator function beside the class.
#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/ib/IBDevice.h"
#include "kiv_core/device/korjtag/KorJTAGDevice.h"
#include "kiv_core/device/rm_driver_device/RMDriverDevice.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSDevice.h"
#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "kiv_core/device/usb_devices/wyrusb/WYRUSBDevice.h"

const std::map<eCommunicationType, DeviceCreator> &BuiltInDeviceCreators() {
  static const std::map<eCommunicationType, DeviceCreator> creators = {
      {COMMUNICATION_TYPE_SWITCH_OS, CreateTarnvaleOSDevice},
      {COMMUNICATION_TYPE_WYRUSB, kiv_core::WYRUSBDevice::Create},
      {COMMUNICATION_TYPE_WYRUSB_USBFS, kiv_core::WYRUSBDevice::Create},
      {COMMUNICATION_TYPE_GPU_DRIVER, RMDriverDevice::Create},
      {COMMUNICATION_TYPE_NDC, kiv_core::NDCDevice::Create},
      {COMMUNICATION_TYPE_JTAG, CreateKorJTAGDevice},
      {COMMUNICATION_TYPE_INBAND, IBDevice::Create},
  };
  return creators;
}
