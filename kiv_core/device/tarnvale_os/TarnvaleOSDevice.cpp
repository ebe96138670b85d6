/*
 * Splits the work of one device between two backends, one for configuration space and one for
 * registers. The software ID is parsed from the name first, since both backends are constructed
 * with it. After that the methods only forward their arguments and hand back the backend's result.
 */
#include "kiv_core/device/tarnvale_os/TarnvaleOSDevice.h"

#include <stdexcept>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

constexpr char kSource[] = "kiv_core/device/tarnvale_os/TarnvaleOSDevice";
constexpr char kMarker[] = "pexosw-";

}  // namespace

unsigned char TarnvaleOSDevice::ParseSoftwareID(const std::string &name) {
  const size_t marker = name.find(kMarker);
  // sizeof counts the terminating null, so 1 is taken off to skip the marker's 7 characters:
  // "pexosw-5" leaves "5".
  const std::string text = marker == std::string::npos ? "" : name.substr(marker + sizeof kMarker - 1);
  int value = 0;
  try {
    value = std::stoi(text);
  } catch (const std::exception &) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Failed to parse the software ID of the device: " + name + "\n");
  }
  // Keeps the low byte only: 300 becomes 44.
  return static_cast<unsigned char>(value & 0xFF);
}

// The members are built in order: the ID, then the register-access backend, then the
// configuration-space backend; when one fails the ones before it are destroyed again.
TarnvaleOSDevice::TarnvaleOSDevice(std::string &name, eCommunicationType type)
    : kiv_core::Device(name, type),
      m_ucSoftwareID(ParseSoftwareID(name)),
      m_poRegAccess(std::make_unique<TarnvaleOSRegAccess>(m_ucSoftwareID)),
      m_poCRSpace(std::make_unique<TarnvaleOSCRSpace>(m_ucSoftwareID)) {}

TarnvaleOSDevice::~TarnvaleOSDevice() {
  // Members would be destroyed in this order anyway; the explicit resets keep it if their
  // declarations are ever rearranged.
  m_poCRSpace.reset();
  m_poRegAccess.reset();
}

int TarnvaleOSDevice::Read(unsigned address, unsigned length, unsigned *data) {
  return m_poCRSpace->Read(address, length, data);
}

int TarnvaleOSDevice::Write(unsigned address, unsigned length, unsigned *data) {
  return m_poCRSpace->Write(address, length, data);
}

int TarnvaleOSDevice::AccessRegisterSend(unsigned *data, unsigned length, unsigned register_id, int &status) {
  return m_poRegAccess->Write(data, length, register_id, status);
}

int TarnvaleOSDevice::AccessRegisterGet(unsigned *data, unsigned length, unsigned register_id, int &status) {
  return m_poRegAccess->Read(data, length, register_id, status);
}

int TarnvaleOSDevice::GetRegisterMaximumSize() { return m_poRegAccess->GetRegisterMaximumSize(); }

// The caller owns the returned object.
kiv_core::Device *CreateTarnvaleOSDevice(std::string &name, eCommunicationType type) {
  return new TarnvaleOSDevice(name, type);
}
