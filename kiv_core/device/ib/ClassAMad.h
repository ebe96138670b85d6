// The class-0x0A register-access MAD that the binding builds itself: always method Set
// (the operation TLV inside the payload says read or write), 224-byte payload, the
// vendor-specific key in the MAD header.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_CLASSAMAD_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_CLASSAMAD_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/BaseMad.h"

class ClassAMad : public BaseMad {
 public:
  explicit ClassAMad(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
               uint32_t modifier) override;
  // The same MAD as Set.
  uint32_t Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
               uint32_t modifier) override;
};

#endif
