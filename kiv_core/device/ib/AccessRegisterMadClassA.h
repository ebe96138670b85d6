// Register access by the class-0x0A MAD of attribute 0xFF52 (registers of at most 192
// bytes in the 224-byte payload), TLV class 0x0A.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADCLASSA_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADCLASSA_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/AccessRegisterMad.h"

class AccessRegisterMadClassA : public AccessRegisterMad {
 public:
  explicit AccessRegisterMadClassA(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t SetAccessRegisterMad(kiv_core::MadBuffer &buffer) override;
  uint32_t GetAccessRegisterMad(kiv_core::MadBuffer &buffer) override;
  void Init(eMadType type) { m_eMadType = type; }
};

#endif
