// Run-time loading of a shared library and lookup of its symbols. Callers hold this
// interface and get objects from FactoryDynamicLinking.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOAD_SHARED_LIBRARY_DYNAMICLINKING_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOAD_SHARED_LIBRARY_DYNAMICLINKING_H

#include <string>

class DynamicLinking {
 public:
  virtual ~DynamicLinking() = default;
  // 0 on success; throws kiv_core::KivGeneralException with the loader's text otherwise.
  virtual int LoadDynamicLibrary(const std::string &name) = 0;
  // Throws std::invalid_argument when the loader refuses to free the library.
  virtual void FreeDynamicLibrary() = 0;
  // The symbol's address in the held library. A symbol that is not there (or no library)
  // gives null when `optional`, and throws std::invalid_argument otherwise.
  virtual void *GetFunctionAddress(const std::string &name, bool optional) = 0;

  // GetFunctionAddress as a pointer of the caller's function type.
  template <typename Function>
  Function GetFunction(const std::string &name, bool optional) {
    return reinterpret_cast<Function>(GetFunctionAddress(name, optional));
  }
};

#endif
