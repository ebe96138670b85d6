// Hands out dynamic-linking objects: a new one, holding no library, on every call.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOAD_SHARED_LIBRARY_FACTORYDYNAMICLINKING_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOAD_SHARED_LIBRARY_FACTORYDYNAMICLINKING_H

#include <memory>

#include "kiv_core/kiv_core_utils/load_shared_library/DynamicLinking.h"

class FactoryDynamicLinking {
 public:
  static std::unique_ptr<DynamicLinking> GetInstance();
};

#endif
