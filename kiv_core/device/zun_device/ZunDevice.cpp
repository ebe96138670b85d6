/*
 * Keeps one device object for the whole process and ranks its record against other family models.
 * CreateInstance has to come before GetInstance, which throws while the slot is empty, and
 * DeleteInstance empties the slot again. The accessors return references to the owning pointers
 * themselves, so a caller that resets or moves from one changes the shared state.
 */
#include "kiv_core/device/zun_device/ZunDevice.h"

#include <cctype>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {

namespace {
constexpr char kSource[] = "kiv_core/device/zun_device/ZunDevice";
}

std::unique_ptr<ZunDevice> ZunDevice::m_poZunDevice;

ZunDevice::ZunDevice(unsigned int id) : m_poDeviceInfo(std::make_unique<DeviceInfo>(id)) {}

ZunDevice::ZunDevice(const std::string &id) : m_poDeviceInfo(std::make_unique<DeviceInfo>(id)) {}

std::unique_ptr<ZunDevice> &ZunDevice::CreateInstance(unsigned int id) {
  if (!m_poZunDevice) m_poZunDevice = std::make_unique<ZunDevice>(id);
  return m_poZunDevice;
}

std::unique_ptr<ZunDevice> &ZunDevice::CreateInstance(const std::string &id) {
  if (!m_poZunDevice) m_poZunDevice = std::make_unique<ZunDevice>(id);
  return m_poZunDevice;
}

void ZunDevice::DeleteInstance() { m_poZunDevice.reset(); }

std::unique_ptr<ZunDevice> &ZunDevice::GetInstance() {
  if (!m_poZunDevice) ThrowKivError(KIV_LOCATION(kSource), "Zun Device not allocated\n");
  return m_poZunDevice;
}

std::unique_ptr<DeviceInfo> &ZunDevice::GetDeviceInfo() { return m_poDeviceInfo; }

bool ZunDevice::IsAbove(const std::string &name, bool above) {
  std::string series = m_poDeviceInfo->GetDeviceSeries();
  uint32_t index = static_cast<uint32_t>(m_poDeviceInfo->GetDeviceSeriesIndex());
  std::string key = name;
  // The cast keeps tolower defined for bytes above 127, which a signed char would pass as negative
  // numbers.
  for (char &c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto row = oDeviceMap.find(key);
  if (row == oDeviceMap.end()) {
    Logger::GetInstance(KIV_LOCATION(kSource)).Error("name doesnt exist in device map: " + name);
    return false;
  }
  DeviceInfo other(row->second);
  std::string other_series = other.GetDeviceSeries();
  uint32_t other_index = static_cast<uint32_t>(other.GetDeviceSeriesIndex());
  // An index only ranks models within one series, so another series gives false in both
  // directions. An equal index gives true in both: for 3 against 3, IsAbove and IsBelow both hold.
  if (series != other_series) return false;
  return above ? index >= other_index : index <= other_index;
}

bool ZunDevice::IsAbove(const std::string &name) { return IsAbove(name, true); }

bool ZunDevice::IsBelow(const std::string &name) { return IsAbove(name, false); }

}  // namespace kiv_core
