// Data area of a subnet management packet: 64 bytes, MAD bytes 64 to 127.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_SMPMADBUFFER_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_SMPMADBUFFER_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>

#include "kiv_core/device/ib/MadBuffer.h"

namespace kiv_core {

class SmpMadBuffer final : public MadBuffer {
 public:
  static constexpr uint32_t kPayloadSize = 64;

  SmpMadBuffer();

  uint8_t *GetBuffer() override;
  void SetKey(uint64_t key) override;

  // True when bit `bit` of payload byte `index` is 1; an index beyond the payload gives
  // false.
  bool ExtractFromBuffer(uint32_t index, uint32_t bit) const;
  // `length` bytes between `source` (or `destination`) and the payload from the data
  // offset; a length beyond the payload is cut to what it holds.
  void SetBufferData(const uint8_t *source, uint32_t length);
  void GetBufferData(uint8_t *destination, uint32_t length) const;

 private:
  uint32_t Fit(uint32_t length) const;

  uint8_t m_aucPayload[kPayloadSize];
};

}  // namespace kiv_core

#endif
