// Register access by vendor MAD: the raw register image in 220-byte blocks, one VendorGet
// or VendorSet of attribute 0x51 per block with the register id as the modifier and the
// block index in the payload; and the device's capability questions, answered by the
// General Info MAD (attribute 0x17, capability word in payload dword 34).
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADGMP_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADGMP_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>
#include <memory>

#include "kiv_core/device/ib/GmpMad.h"
#include "kiv_core/device/ib/GmpMadBuffer.h"
#include "kiv_core/device/ib/LibIBMadWrapper.h"
#include "kiv_core/device/ib/MadType.h"
#include "packets/reg_access_method.h"

class AccessRegisterMadGmp {
 public:
  explicit AccessRegisterMadGmp(std::shared_ptr<LibIBMadWrapper> &binding);
  virtual ~AccessRegisterMadGmp();
  AccessRegisterMadGmp(const AccessRegisterMadGmp &) = delete;
  AccessRegisterMadGmp &operator=(const AccessRegisterMadGmp &) = delete;

  virtual uint32_t Write(uint32_t *data, uint32_t size, uint32_t register_id, int &status);
  virtual uint32_t Read(uint32_t *data, uint32_t size, uint32_t register_id, int &status);
  virtual void Init(eMadType type) { m_eMadType = type; }
  // False for SET without a MAD; for GET the device's capability bit 20.
  virtual bool IsGmpSupported(eAccessMethod method);
  // The device's capability bit 20, asked for either method.
  virtual bool IsClassASupported(eAccessMethod method);

  // Bit `bit` of the capability word (payload dword 34, after FixEndianess).
  bool ExtractFromCapabilityMask(kiv_core::GmpMadBuffer &buffer, uint32_t bit);
  // 220-byte blocks that hold `size` bytes.
  uint32_t CalculateNumOfBlocks(uint32_t size);
  // Bytes of block `block` out of `blocks` for a `size`-byte register.
  uint32_t CalculateNumOfDwords(uint32_t blocks, uint32_t block, uint32_t size);
  void RestoreOriginalData(kiv_core::GmpMadBuffer &buffer, const uint32_t *saved,
                           uint32_t length);
  // One vendor MAD per block; the first failing block's status, else 0.
  uint32_t PerfromRegAccessOperation(kiv_core::GmpMadBuffer &buffer, uint32_t *data,
                                     const uint32_t *saved, uint32_t size,
                                     ib_vendor_call_t &call, int &status, GmpMad &sender);
  // VendorGet of General Info: the sender's result (0 answered, 8 not). An unanswered
  // query leaves the payload as sent, whose capability word is zero.
  uint32_t GetGeneralInfoGMP(kiv_core::GmpMadBuffer &buffer);
  // False for `excluded` without a MAD, else capability bit 20 of a General Info reply.
  // With `unanswered`, it is set when the General Info MAD was sent and not answered, so
  // that a caller can tell a node without the capability from a node that is silent.
  bool IsAccessSupported(int method, int excluded, bool *unanswered = nullptr);
  // 0 when every block was answered, else 8 for the first that was not; a MAD status
  // comes back as a register status in `status`.
  uint32_t ReadWriteOperationWrapper(uint32_t *data, uint32_t size, uint32_t register_id,
                                     int &status, int method);

 private:
  uint32_t m_uiBlockSize;
  eMadType m_eMadType;
  std::shared_ptr<LibIBMadWrapper> m_poLibIBMadWrapper;
};

#endif
