// Vendor calls of the vendor-specific class 0x0A (VendorGet and VendorSet of the 232-byte
// payload, the vendor-specific key in payload bytes 0 to 7), OUI 0x001405.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_GMPMAD_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_GMPMAD_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include "kiv_core/device/ib/BaseMad.h"
#include "packets/reg_access_method.h"

class GmpMad : public BaseMad {
 public:
  static constexpr uint32_t kVendorClass = 0x0A;
  static constexpr uint32_t kOui = 0x001405;

  explicit GmpMad(std::shared_ptr<LibIBMadWrapper> &binding);

  uint32_t Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
               uint32_t modifier) override;
  uint32_t Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
               uint32_t modifier) override;

  // Fills `call` (the RMPP header cleared) and logs it at Info.
  void SetVendorCall(eAccessMethod method, uint32_t management_class, uint32_t timeout,
                     uint32_t attribute, uint32_t modifier, ib_vendor_call_t &call);
  // 0 answered, 8 not; no MAD status on this road.
  uint32_t SendVendorCall(kiv_core::MadBuffer &buffer, ib_vendor_call_t &call);
  // 0 answered, 8 not (no reply and no MAD status reported). An answer with a MAD status,
  // whether libibmad hands back the reply or only the status, puts the status, as a
  // register status, into `register_status`; otherwise `register_status` is left alone.
  uint32_t SendVendorCallWithStatus(kiv_core::MadBuffer &buffer, ib_vendor_call_t &call,
                                    int &register_status);
};

#endif
