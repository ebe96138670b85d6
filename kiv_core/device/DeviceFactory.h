// Turns a device name into a device object: the communication type comes from fixed
// markers in the name (the highest matching type wins), the object from the creator
// registered for that type.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICEFACTORY_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICEFACTORY_H

#include <map>
#include <string>
#include <vector>

#include "kiv_core/device/CommunicationType.h"
#include "kiv_core/device/Device.h"

// Builds the device object of one class; may throw whatever its constructor throws.
using DeviceCreator = kiv_core::Device *(*)(std::string &name, eCommunicationType type);

class DeviceFactory {
 public:
  // A new device object owned by the caller, or null when no marker matches or no class
  // serves the type. Constructor exceptions pass through.
  static kiv_core::Device *CreateInstance(std::string name);
  static void InitDeviceNameSubStringMap();
  static bool GetCommunicationType(std::string &name, eCommunicationType &type);
  static kiv_core::Device *CreateDevice(std::string &name, eCommunicationType type);

  // Makes `creator` build the objects of `type` (null removes the type's class); returns
  // the creator it replaces, so a caller can put it back.
  static DeviceCreator RegisterCreator(eCommunicationType type, DeviceCreator creator);

  DeviceFactory() = delete;

 private:
  static std::map<eCommunicationType, DeviceCreator> &Creators();

  static std::map<eCommunicationType, std::vector<std::string>> s_oDeviceNameSubStringMap;
};

// The creators of the device classes built into the library, one row per class.
const std::map<eCommunicationType, DeviceCreator> &BuiltInDeviceCreators();

#endif
