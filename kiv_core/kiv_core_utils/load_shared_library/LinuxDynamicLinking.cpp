#include "kiv_core/kiv_core_utils/load_shared_library/LinuxDynamicLinking.h"

#include <dlfcn.h>

#include <exception>
#include <sstream>
#include <stdexcept>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform.h"

namespace {
constexpr char kSource[] = "kiv_core/kiv_core_utils/load_shared_library/LinuxDynamicLinking";
}

LinuxDynamicLinking::~LinuxDynamicLinking() {
  // A destructor must not throw: a refused free is logged and the handle dropped.
  try {
    FreeDynamicLibrary();
  } catch (const std::exception &error) {
    try {
      kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Error(error.what());
    } catch (...) {
    }
  } catch (...) {
  }
}

int LinuxDynamicLinking::LoadDynamicLibrary(const std::string &name) {
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Info("dlopen function called, library name: " + name);
  dlerror();
  // A library loaded earlier by this object stays loaded: symbols taken from it may still
  // be in use.
  m_pvLibraryHandle = plat_dlopen(name.c_str(), RTLD_LAZY);
  if (!m_pvLibraryHandle) {
    const char *reason = dlerror();
    std::stringstream message;
    message << "Failed to load the shared library: " << name
            << ", dlerror: " << (reason ? reason : "") << "\n";
    kiv_core::ThrowKivError(KIV_LOCATION(kSource), message.str());
  }
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Info("Dynamic library loaded successfully: " + name);
  return 0;
}

void LinuxDynamicLinking::FreeDynamicLibrary() {
  if (!m_pvLibraryHandle) return;
  dlerror();
  if (dlclose(m_pvLibraryHandle) != 0) {
    throw std::invalid_argument("Failed to free the dynamic linking library.");
  }
  m_pvLibraryHandle = nullptr;
}

void *LinuxDynamicLinking::GetFunctionAddress(const std::string &name, bool optional) {
  void *address = nullptr;
  bool missing = true;
  if (m_pvLibraryHandle) {
    // Only the held library is searched; without one every symbol is missing (a null
    // handle would make the loader search the whole process).
    dlerror();
    address = dlsym(m_pvLibraryHandle, name.c_str());
    missing = dlerror() != nullptr;
  }
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Info("dlsym function called, function name: " + name);
  if (missing) {
    if (!optional) throw std::invalid_argument("Failed to get the function address" + name);
    kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
        .Info("Failed to get the function address: " + name);
    return nullptr;
  }
  return address;
}
