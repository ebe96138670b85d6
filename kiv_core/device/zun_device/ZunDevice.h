// The current device: a process-wide singleton holding the information record of the
// device that the process works with.
#ifndef BRENMOOR_KIV_CORE_DEVICE_ZUN_DEVICE_ZUNDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_ZUN_DEVICE_ZUNDEVICE_H

#ifndef BRENMOOR_INSIDE_KIV_ZUN
#error "this header is internal to the current-device family"
#endif

#include <memory>
#include <string>

#include "kiv_core/device/device_info/DeviceInfo.h"

namespace kiv_core {

class ZunDevice {
 public:
  explicit ZunDevice(unsigned int id);
  explicit ZunDevice(const std::string &id);
  ZunDevice(const ZunDevice &) = delete;
  ZunDevice &operator=(const ZunDevice &) = delete;

  // Builds the singleton when none exists (an existing one is kept whatever its id);
  // the record's failures pass on and leave no singleton.
  static std::unique_ptr<ZunDevice> &CreateInstance(unsigned int id);
  static std::unique_ptr<ZunDevice> &CreateInstance(const std::string &id);
  static void DeleteInstance();
  // Throws KivGeneralException "Zun Device not allocated" when there is none.
  static std::unique_ptr<ZunDevice> &GetInstance();

  std::unique_ptr<DeviceInfo> &GetDeviceInfo();

  // True when the named family model (a family-map key, any letter case) has the current
  // device's series and an index at most (IsAbove) or at least (IsBelow) the current one.
  bool IsAbove(const std::string &name, bool above);
  bool IsAbove(const std::string &name);
  bool IsBelow(const std::string &name);

 private:
  std::unique_ptr<DeviceInfo> m_poDeviceInfo;

  static std::unique_ptr<ZunDevice> m_poZunDevice;
};

}  // namespace kiv_core

#endif
