// The device object of a device that runs on a switch's own operating system ("pexosw-"
// followed by the switch's software ID): configuration-space words go to a
// TarnvaleOSCRSpace, access registers to a TarnvaleOSRegAccess, both built for that ID.
#ifndef BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSDEVICE_H

#include <memory>
#include <string>

#include "kiv_core/device/Device.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSCRSpace.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSRegAccess.h"

class TarnvaleOSDevice : public kiv_core::Device {
 public:
  // Throws kiv_core::KivGeneralException when the name holds no software ID, and whatever
  // the backends throw; nothing built is left behind.
  TarnvaleOSDevice(std::string &name, eCommunicationType type);
  // Deletes the configuration-space backend, then the register-access backend.
  ~TarnvaleOSDevice() override;

  int Read(unsigned address, unsigned length, unsigned *data) override;
  int Write(unsigned address, unsigned length, unsigned *data) override;
  int AccessRegisterSend(unsigned *data, unsigned length, unsigned register_id, int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned length, unsigned register_id, int &status) override;

  unsigned char &GetSoftwareID() { return m_ucSoftwareID; }
  int GetRegisterMaximumSize();

  // The low 8 bits of the decimal number after the first "pexosw-" of `name`, read the way
  // std::stoi reads it; throws kiv_core::KivGeneralException when there is none.
  static unsigned char ParseSoftwareID(const std::string &name);

 private:
  unsigned char m_ucSoftwareID;
  std::unique_ptr<TarnvaleOSRegAccess> m_poRegAccess;
  std::unique_ptr<TarnvaleOSCRSpace> m_poCRSpace;
};

// The factory's creator of this class.
kiv_core::Device *CreateTarnvaleOSDevice(std::string &name, eCommunicationType type);

#endif
