// Subnet management packets (SubnGet and SubnSet of the 64-byte SMP data area), sent with
// the destination's M_Key and the MAD status reported.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_SMPMAD_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_SMPMAD_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/BaseMad.h"

class SmpMad : public BaseMad {
 public:
  explicit SmpMad(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
               uint32_t modifier) override;
  uint32_t Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
               uint32_t modifier) override;

 private:
  // A failed SMP logs a Warning before its status is reduced.
  uint32_t Outcome(const uint8_t *reply, int status);
};

#endif
