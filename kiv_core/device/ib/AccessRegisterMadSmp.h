// Register access by SMP: a SubnSet of attribute 0xFF52 for GET and SET alike, the frame
// in the 64-byte SMP data area (registers of at most 44 bytes), TLV class 1.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADSMP_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADSMP_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/AccessRegisterMad.h"

class AccessRegisterMadSmp : public AccessRegisterMad {
 public:
  explicit AccessRegisterMadSmp(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t SetAccessRegisterMad(kiv_core::MadBuffer &buffer) override;
  uint32_t GetAccessRegisterMad(kiv_core::MadBuffer &buffer) override;
  void Init(eMadType type) { m_eMadType = type; }
};

#endif
