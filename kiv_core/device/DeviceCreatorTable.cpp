// The device classes that the factory builds. Each device class adds its row here, with a
// creator function beside the class.
#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/korjtag/KorJTAGDevice.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSDevice.h"

const std::map<eCommunicationType, DeviceCreator> &BuiltInDeviceCreators() {
  static const std::map<eCommunicationType, DeviceCreator> creators = {
      {COMMUNICATION_TYPE_SWITCH_OS, CreateTarnvaleOSDevice},
      {COMMUNICATION_TYPE_JTAG, CreateKorJTAGDevice},
  };
  return creators;
}
