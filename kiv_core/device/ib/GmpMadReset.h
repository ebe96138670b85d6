// Software reset of an in-band node: one VendorSet of attribute 0x12 whose modifier is the
// reset timer in seconds (15 unless WYRCR_SWRESET_TIMER gives another valid value).
// Managed switches (EnhancedPort0 set in their SwitchInfo) are reset only when they
// announce the capability (bit 25 of the General Info capability word).
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_GMPMADRESET_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_GMPMADRESET_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/LibIBMadWrapper.h"

class GmpMadReset final {
 public:
  explicit GmpMadReset(std::shared_ptr<LibIBMadWrapper> &binding);
  ~GmpMadReset();
  GmpMadReset(const GmpMadReset &) = delete;
  GmpMadReset &operator=(const GmpMadReset &) = delete;

  // 0 when the reset MAD was answered, 8 when it was not. A managed switch without the
  // capability gets no MAD: errno 95 and a KivGeneralException.
  virtual uint32_t Reset();
  virtual GmpMadReset *Init() { return this; }

  // Takes WYRCR_SWRESET_TIMER when it is a number (strtoul, base 0) below 255; otherwise
  // an Error line and the timer stays.
  void GetSoftwareResetTimerEnvVar();
  // True when the node answers SwitchInfo with EnhancedPort0 set.
  bool IsNodeManaged();
  // Capability bit 25 of a General Info reply; an unanswered query reads as false.
  bool IsSwResetSupportedByManagedNode();

  uint32_t GetResetTimer() const { return m_uiResetTimer; }

 private:
  uint32_t m_uiResetTimer;
  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;
};

#endif
