// The device classes that the factory builds. Each device class adds its row here, with a
// creator function beside the class.
#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"

const std::map<eCommunicationType, DeviceCreator> &BuiltInDeviceCreators() {
  static const std::map<eCommunicationType, DeviceCreator> creators = {
      {COMMUNICATION_TYPE_NDC, kiv_core::NDCDevice::Create},
  };
  return creators;
}
