// A register access wrapped in a MAD of attribute 0xFF52: the operation TLV, the register
// TLV and the register image, by SMP or by class-0x0A MAD (the subclasses give the
// sender). One object serves one access on the device's binding.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMAD_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMAD_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/device/ib/MadBuffer.h"
#include "kiv_core/device/ib/MadType.h"
#include "packets/reg_access_method.h"

// The port time-out of a register access: 8000 ms for 0x9062 (8,000,000 ms while
// MCC_EXT_TIMEOUT is set, to any value), 1000 ms for every other register. Read anew on
// every call.
uint32_t RegisterAccessTimeout(uint32_t register_id);

class AccessRegisterMad {
 public:
  virtual ~AccessRegisterMad();
  virtual uint32_t Write(uint32_t *data, uint32_t size, uint32_t register_id, int &status);
  virtual uint32_t Read(uint32_t *data, uint32_t size, uint32_t register_id, int &status);
  virtual bool IsGmpSupported(eAccessMethod method);
  virtual bool IsClassASupported(eAccessMethod method);
  virtual uint32_t SetAccessRegisterMad(kiv_core::MadBuffer &buffer) = 0;
  virtual uint32_t GetAccessRegisterMad(kiv_core::MadBuffer &buffer) = 0;

  // Sets the port time-out, sends the frame for GET or SET and copies the reply back
  // into `data` and its register status into `status`, whatever the outcome (an
  // unanswered MAD leaves the request: `data` unchanged, status 0). 0 answered, 8 not,
  // 0x400 to 0x406 a MAD status, 0x403 for another method (nothing sent), 2 for a size
  // that the payload cannot hold (nothing sent, nothing copied).
  uint32_t ReadWriteOperationWrapper(uint32_t *data, uint32_t size, uint32_t register_id,
                                     int &status, int method);

 protected:
  AccessRegisterMad(std::shared_ptr<LibIBMadWrapper> &binding, uint32_t tlv_class);
  AccessRegisterMad(const AccessRegisterMad &) = delete;
  AccessRegisterMad &operator=(const AccessRegisterMad &) = delete;

  eMadType m_eMadType;
  uint32_t m_uiAttribute;
  uint32_t m_uiModifier;
  uint32_t m_uiTlvClass;
  uint32_t m_uiTimeout;
  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;
};

#endif
