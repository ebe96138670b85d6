// Configuration-space access by vendor calls of attribute 0x50 (VendorGet and VendorSet): 224 data bytes
// after the key, that is 56 plain dwords or 18 records.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSMADGMP_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSMADGMP_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/ConfigSpaceAccessMad.h"

class ConfigSpaceAccessMadGmp : public ConfigSpaceAccessMad {
 public:
  explicit ConfigSpaceAccessMadGmp(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t SetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer, uint32_t modifier) override;
  uint32_t GetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer, uint32_t modifier) override;
  void Init(eMadType type) { m_eMadType = type; }
};

#endif
