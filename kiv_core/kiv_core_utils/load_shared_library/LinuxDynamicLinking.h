// DynamicLinking over dlopen/dlsym. Owns the library it holds and frees it on destruction.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOAD_SHARED_LIBRARY_LINUXDYNAMICLINKING_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOAD_SHARED_LIBRARY_LINUXDYNAMICLINKING_H

#ifndef BRENMOOR_INSIDE_KIV_UTILS
#error "this header is internal to the object layer's utilities"
#endif

#include <string>

#include "kiv_core/kiv_core_utils/load_shared_library/DynamicLinking.h"

class LinuxDynamicLinking : public DynamicLinking {
 public:
  LinuxDynamicLinking() = default;
  ~LinuxDynamicLinking() override;
  // A copy would share the handle, and both destructors would call dlclose for a single dlopen.
  LinuxDynamicLinking(const LinuxDynamicLinking &) = delete;
  LinuxDynamicLinking &operator=(const LinuxDynamicLinking &) = delete;

  int LoadDynamicLibrary(const std::string &name) override;
  // Does nothing when no library is held; when dlclose fails, the handle is kept.
  void FreeDynamicLibrary() override;
  void *GetFunctionAddress(const std::string &name, bool optional) override;

 private:
  // Null when no library is held, also after a failed load; GetFunctionAddress then counts every
  // symbol as missing.
  void *m_pvLibraryHandle = nullptr;
};

#endif
