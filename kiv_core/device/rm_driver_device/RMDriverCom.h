// A device object bound to one switch of the GPU switch driver: the driver's API library is
// loaded at run time, the switch is picked from the library's device list by the physical
// ID in the device name ("tarpon-<id>", optionally "_cable_<module>") and opened, and,
// while KORL_CREATE_CABLES is set, one node file per present cable module is made under
// /dev/zun/. Register accesses go to the library's control call; word access is not
// offered. Constructed only as the base of RMDriverDevice.
#ifndef BRENMOOR_KIV_CORE_DEVICE_RM_DRIVER_DEVICE_RMDRIVERCOM_H
#define BRENMOOR_KIV_CORE_DEVICE_RM_DRIVER_DEVICE_RMDRIVERCOM_H

#include <cstdint>
#include <memory>
#include <string>

#include "kiv_core/device/Device.h"
#include "kiv_core/device/rm_driver_device/KorSwitchApi.h"
#include "kiv_core/kiv_core_utils/load_shared_library/DynamicLinking.h"

class RMDriverCom : public kiv_core::Device {
 public:
  // Throws the name conversion's std::invalid_argument / std::out_of_range, the loader's
  // missing-symbol std::invalid_argument, or kiv_core::KivGeneralException
  // "Failed to create KorL object" when the library, the switch or a cable file fails.
  RMDriverCom(std::string &name, eCommunicationType type);
  // Frees the device handle through the library, then releases the library.
  ~RMDriverCom() override;

  int Read(unsigned address, unsigned length, unsigned *data) override;
  int Write(unsigned address, unsigned length, unsigned *data) override;
  // Hand `size` bytes at `data` to the control request of a CMIS memory access; only the
  // MCIA register (0x9014) is served. 0 on success; a failed request stores the driver's
  // result in `status` and throws.
  int AccessRegisterSend(unsigned *data, unsigned size, unsigned register_id, int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned size, unsigned register_id, int &status) override;

 protected:
  static constexpr unsigned kRegisterMcia = 0x9014;

  // Throws "Unsupported register ID = <id>" for any register but MCIA.
  void CheckRegisterId(unsigned register_id, const std::string &location) const;

  int m_iPhysicalId = 0;
  // The module that cable accesses address; set only for a name with "_cable_".
  int m_iCableIndex = 0;
  bool m_bHasCableIndex = false;

 private:
  void ParseName();
  void InitDynamicLibrary();
  void InitDynamicFunctions();
  void LoadDeviceUUID();
  void GetAllKorSwitchDevices(kiv_core::korswitch::GetDevicesParams &list);
  void FindTheKorSwitchMatchesPhysID(const kiv_core::korswitch::GetDevicesParams &list);
  void CreateDeviceHandle();
  void CheckCMISModulePresence();
  void CreateCable(unsigned char index);
  bool CheckForNewCables() const;
  void FreeDeviceHandle() noexcept;
  int Control(unsigned *data, unsigned size, unsigned register_id, int &status);

  kiv_core::korswitch::GetDevicesFn m_pfGetDevices = nullptr;
  kiv_core::korswitch::CreateDeviceFn m_pfCreateDevice = nullptr;
  kiv_core::korswitch::FreeDeviceFn m_pfFreeDevice = nullptr;
  kiv_core::korswitch::ControlFn m_pfControl = nullptr;
  std::unique_ptr<DynamicLinking> m_poDynamicLinking;
  kiv_core::korswitch::DeviceHandle m_pvDeviceHandle = nullptr;
  uint8_t m_aucUuid[kiv_core::korswitch::kUuidBytes] = {};
};

#endif
