/*
 * Picks a device class from a name in two steps: CreateInstance refills the marker table and
 * matches the name against it to get a type, then looks that type up among the creators and calls
 * the one found. Both tables are static and shared by all callers.
 */
#include "kiv_core/device/DeviceFactory.h"

std::map<eCommunicationType, std::vector<std::string>> DeviceFactory::s_oDeviceNameSubStringMap;

// Starts as a copy of the built-in rows, made on first use, so RegisterCreator can change it while
// the built-in table stays constant.
std::map<eCommunicationType, DeviceCreator> &DeviceFactory::Creators() {
  static std::map<eCommunicationType, DeviceCreator> creators = BuiltInDeviceCreators();
  return creators;
}

DeviceCreator DeviceFactory::RegisterCreator(eCommunicationType type, DeviceCreator creator) {
  auto &creators = Creators();
  auto found = creators.find(type);
  // Read before the map changes, since the assignment would overwrite the old creator and the
  // erase would invalidate the iterator.
  DeviceCreator previous = found == creators.end() ? nullptr : found->second;
  if (creator) {
    creators[type] = creator;
  } else if (found != creators.end()) {
    creators.erase(found);
  }
  return previous;
}

void DeviceFactory::InitDeviceNameSubStringMap() {
  s_oDeviceNameSubStringMap.clear();
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_SWITCH_OS] = {"pexosw-"};
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_JTAG] = {"korjtag"};
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_INBAND] = {"lid-", "ibdr-"};
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_WYRUSB] = {"wyrusb-"};
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_WYRUSB_USBFS] = {"/dev/bus/usb/"};
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_GPU_DRIVER] = {"tarpon-"};
  s_oDeviceNameSubStringMap[COMMUNICATION_TYPE_NDC] = {"ndc-"};
}

// Needs InitDeviceNameSubStringMap to have run, as an empty table matches nothing. A marker counts
// anywhere in the name, so one holding both "lid-" (0x40) and "ndc-" (0x1000000) gives the NDC
// type. Without a match, `type` keeps its value.
bool DeviceFactory::GetCommunicationType(std::string &name, eCommunicationType &type) {
  // Every row is tried in ascending order of type; a later match replaces an earlier one.
  bool matched = false;
  for (const auto &[candidate, markers] : s_oDeviceNameSubStringMap) {
    for (const std::string &marker : markers) {
      if (name.find(marker) != std::string::npos) {
        type = candidate;
        matched = true;
      }
    }
  }
  return matched;
}

kiv_core::Device *DeviceFactory::CreateDevice(std::string &name, eCommunicationType type) {
  auto &creators = Creators();
  auto found = creators.find(type);
  if (found == creators.end() || !found->second) return nullptr;
  return found->second(name, type);
}

kiv_core::Device *DeviceFactory::CreateInstance(std::string name) {
  InitDeviceNameSubStringMap();
  eCommunicationType type = COMMUNICATION_TYPE_NONE;
  if (!GetCommunicationType(name, type)) return nullptr;
  return CreateDevice(name, type);
}
