// Whole 64-byte SMP data areas in and out, for the plain-function SMP entry points.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_SMPMADINTERFACE_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_SMPMADINTERFACE_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "packets/reg_access_method.h"

namespace kiv_core {

class SmpMadInterface {
 public:
  explicit SmpMadInterface(std::shared_ptr<LibIBMadWrapper> &binding);

  // A SubnSet of the 64 bytes at `data` for method SET, a SubnGet for any other value, at
  // the port's time-out; the 64 bytes of the payload come back into `data` whatever the
  // outcome. The sender's status.
  uint32_t SendSmp(uint8_t *data, uint32_t attribute, uint32_t modifier, eAccessMethod method);

 private:
  uint32_t m_uiSmpDataSize;
  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;
};

}  // namespace kiv_core

#endif
