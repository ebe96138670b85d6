/*
 * Binds the abstract OperatingSystemAPI to its Linux implementation for callers.
 */
#include "kiv_core/kiv_core_utils/FactoryOperatingSystemAPI.h"

#include "kiv_core/kiv_core_utils/Linux.h"

std::unique_ptr<OperatingSystemAPI> FactoryOperatingSystemAPI::GetInstance() {
  return std::make_unique<Linux>();
}
