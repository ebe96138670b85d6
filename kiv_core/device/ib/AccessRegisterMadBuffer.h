// Payload of a register access by SMP or by class-0x0A MAD: the operation TLV in bytes 0
// to 15, the register TLV in bytes 16 to 19 and the register image from byte 20. The area
// holds 1024 bytes; an SMP carries the first 64 of them, a class-0x0A MAD the first 224.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADBUFFER_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_ACCESSREGISTERMADBUFFER_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>

#include "kiv_core/device/ib/MadBuffer.h"
#include "packets/packets_layout.h"
#include "packets/reg_access_method.h"

namespace kiv_core {

class AccessRegisterMadBuffer final : public MadBuffer {
 public:
  static constexpr uint32_t kPayloadSize = 1024;

  // Host copies of the two headers: the framing's own structures.
  using RegTlv = ::reg_tlv;
  using OperationTlv = ::OperationTlv;

  AccessRegisterMadBuffer();

  uint8_t *GetBuffer() override;
  void SetKey(uint64_t key) override;

  // True when bit `bit` of payload byte `index` is 1; an index beyond the area gives false.
  bool ExtractFromBuffer(uint32_t index, uint32_t bit) const;

  // Fills both host copies for a `size`-byte register, as the framing does for a request
  // (access_reg_frame_headers).
  void InitOperationTLV(eAccessMethod method, uint32_t register_id, uint32_t size,
                        uint32_t operation_class);
  // True when a `size`-byte register does not fit behind the two headers.
  bool CheckBufferOverflow(uint32_t size) const;
  // Both headers, then `size` register bytes unchanged from byte 20, by the framing's
  // access_reg_frame_write. A size that does not fit is refused with ME_BAD_PARAMS and the
  // payload is left as it was; 0 otherwise.
  int Serialize(const uint32_t *data, uint32_t size);
  // Both headers back into the host copies, `size` register bytes from byte 20 to `data`
  // (access_reg_frame_read) and the operation's 7-bit status into `status`. A size that
  // does not fit is refused with ME_BAD_PARAMS, copying nothing; 0 otherwise.
  int Deserialize(uint32_t *data, uint32_t size, int &status);

  // `count` dwords between `source` (or `destination`) from dword `index` and the payload
  // from byte 8, each swapped between host and big-endian order; cut to what the area
  // holds.
  void SetBufferData(const uint32_t *source, uint32_t count, uint32_t index);
  void GetBufferData(uint32_t *destination, uint32_t count, uint32_t index) const;

  const RegTlv &GetRegTlv() const { return m_oRegTlv; }
  const OperationTlv &GetOperationTlv() const { return m_oOperationTlv; }

 private:
  uint32_t DwordsThatFit(uint32_t count) const;

  uint8_t m_aucPayload[kPayloadSize];
  RegTlv m_oRegTlv;
  OperationTlv m_oOperationTlv;
};

}  // namespace kiv_core

#endif
