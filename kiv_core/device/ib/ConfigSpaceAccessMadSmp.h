// Configuration-space access by SMPs of attribute 0xFF50 (SubnGet and SubnSet): 56 data bytes after the key,
// that is 14 plain dwords or 4 whole records.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSMADSMP_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSMADSMP_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/ConfigSpaceAccessMad.h"

class ConfigSpaceAccessMadSmp : public ConfigSpaceAccessMad {
 public:
  explicit ConfigSpaceAccessMadSmp(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t SetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer, uint32_t modifier) override;
  uint32_t GetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer, uint32_t modifier) override;
  void Init(eMadType type) { m_eMadType = type; }
};

#endif
