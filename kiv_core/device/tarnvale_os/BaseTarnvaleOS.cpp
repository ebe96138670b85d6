#include "kiv_core/device/tarnvale_os/BaseTarnvaleOS.h"

#include <utility>

#include "kiv_core/device/tarnvale_os/TarnvaleOSLibraries.h"
#include "kiv_core/kiv_core_utils/FactoryOperatingSystemAPI.h"
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"

BaseTarnvaleOS::BaseTarnvaleOS(unsigned char software_id) : m_ucSoftwareID(software_id) {
  m_poOperatingSystemAPI = FactoryOperatingSystemAPI::GetInstance();
  m_poRegAccessLibrary = FactoryDynamicLinking::GetInstance();
  m_poDynamicLinking = FactoryDynamicLinking::GetInstance();
}

// Members go in reverse order: the operating-system object, the backend's own library,
// then the register-access library it may rely on, then the name.
BaseTarnvaleOS::~BaseTarnvaleOS() = default;

void BaseTarnvaleOS::SetDynamicLibraryName(std::string name) { m_oLibraryName = std::move(name); }

void BaseTarnvaleOS::InitDynamicLibrary() {
  m_poRegAccessLibrary->LoadDynamicLibrary(TARNVALE_OS_REG_ACCESS_LIBRARY);
  m_poDynamicLinking->LoadDynamicLibrary(m_oLibraryName);
  InitDynamicFunctions();
}
