/*
 * Creates the dlopen-based implementation and gives the caller sole ownership through the
 * DynamicLinking interface.
 */
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"

#include "kiv_core/kiv_core_utils/load_shared_library/LinuxDynamicLinking.h"

std::unique_ptr<DynamicLinking> FactoryDynamicLinking::GetInstance() {
  return std::make_unique<LinuxDynamicLinking>();
}
