// The common base of the two switch-OS backends: the loader of the switch operating
// system's libraries, an operating-system object and the switch's software ID. Every
// backend loads the register-access library first and then its own library, and resolves
// its functions from its own.
#ifndef BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_BASETARNVALEOS_H
#define BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_BASETARNVALEOS_H

#include <memory>
#include <string>

#include "kiv_core/kiv_core_utils/OperatingSystemAPI.h"
#include "kiv_core/kiv_core_utils/load_shared_library/DynamicLinking.h"

class BaseTarnvaleOS {
 public:
  explicit BaseTarnvaleOS(unsigned char software_id);
  virtual ~BaseTarnvaleOS();
  BaseTarnvaleOS(const BaseTarnvaleOS &) = delete;
  BaseTarnvaleOS &operator=(const BaseTarnvaleOS &) = delete;

  // Resolves the backend's functions from the library loaded last.
  virtual void InitDynamicFunctions() = 0;
  // Loads the register-access library, then the backend's own, then resolves the
  // functions. Throws the loader's exception when a library cannot be loaded.
  virtual void InitDynamicLibrary();

  void SetDynamicLibraryName(std::string name);

 protected:
  std::string m_oLibraryName;
  // Keeps the register-access library loaded while the backend's own library is in use,
  // and frees it after that one when the backend goes.
  std::unique_ptr<DynamicLinking> m_poRegAccessLibrary;
  std::unique_ptr<DynamicLinking> m_poDynamicLinking;
  std::unique_ptr<OperatingSystemAPI> m_poOperatingSystemAPI;
  unsigned char m_ucSoftwareID;
};

#endif
