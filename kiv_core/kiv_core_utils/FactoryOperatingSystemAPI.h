// Hands out operating-system objects: a new one on every call, owned by the caller.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_FACTORYOPERATINGSYSTEMAPI_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_FACTORYOPERATINGSYSTEMAPI_H

#include <memory>

#include "kiv_core/kiv_core_utils/OperatingSystemAPI.h"

class FactoryOperatingSystemAPI {
 public:
  static std::unique_ptr<OperatingSystemAPI> GetInstance();
};

#endif
