// Payload of a vendor-specific general MAD of class 0x0A (232 bytes, MAD bytes 24 to 255):
// key in bytes 0 to 7, block-index word in bytes 8 to 11, one 220-byte data block in
// bytes 12 to 231.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_GMPMADBUFFER_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_GMPMADBUFFER_H

#ifndef BRENMOOR_INSIDE_KIV_IB
#error "this header is internal to the InfiniBand device family"
#endif

#include <cstdint>

#include "kiv_core/device/ib/MadBuffer.h"

namespace kiv_core {

class GmpMadBuffer final : public MadBuffer {
 public:
  static constexpr uint32_t kPayloadSize = 232;
  static constexpr uint32_t kBlockBytes = 220;

  GmpMadBuffer();

  uint8_t *GetBuffer() override;
  void SetKey(uint64_t key) override;

  // True when bit `bit` of payload dword `index`, read in host order, is 1 (meaningful
  // after FixEndianess). An index beyond the payload gives false.
  bool ExtractFromBuffer(uint32_t index, uint32_t bit) const;
  // The four bytes of `value`, as they lie in memory, to payload bytes 8 to 11.
  void SetBufferConfiguration(uint32_t value);
  // Block `block` of a `size`-byte register image at `data` to payload bytes 12 to 231:
  // register bytes 220 * block onward, at most 220 of them; the rest of the block is zeroed,
  // so a register shorter than the block is never read past its end. Then the 232 bytes at
  // `saved` are cleared and the whole payload is copied there.
  void SetBufferData(const uint32_t *data, uint32_t size, uint32_t block, uint32_t *saved);
  // `length` bytes (at most one block) from payload byte 12 to `destination` plus
  // `block` * 220 bytes.
  void WriteDataBlock(uint32_t *destination, uint32_t block, uint32_t length);
  // Turns each of the 58 big-endian payload dwords into a host-order word, in place.
  void FixEndianess();

 private:
  uint32_t m_uiBlockIndexLength;
  uint32_t m_uiBlockIndexOffset;
  uint32_t m_uiBlockLength;
  uint32_t m_uiPayloadSize;
  uint8_t m_aucPayload[kPayloadSize];
};

}  // namespace kiv_core

#endif
