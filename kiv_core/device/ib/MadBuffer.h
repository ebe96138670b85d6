// The payload of one management datagram (MAD), built in a fixed area inside the object in
// the byte order in which it travels. One derived class per kind of payload; buffers live
// on the stack of the operation that sends them and are never deleted through this base.
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_MADBUFFER_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_MADBUFFER_H

#include <cstdint>

namespace kiv_core {

class MadBuffer {
 public:
  explicit MadBuffer(uint32_t data_offset);

  // The first payload byte; the libibmad binding sends these bytes and fills them with the
  // reply.
  virtual uint8_t *GetBuffer() = 0;
  // Copies the eight bytes of `key`, as they lie in memory, to payload bytes 0 to 7.
  virtual void SetKey(uint64_t key) = 0;

 protected:
  ~MadBuffer() = default;
  MadBuffer(const MadBuffer &) = default;
  MadBuffer &operator=(const MadBuffer &) = default;

  // The key's eight bytes to the key position of `payload`, whose offsets count in units of
  // `unit_bytes` bytes.
  void PlaceKey(uint8_t *payload, uint32_t unit_bytes, uint64_t key) const;
  // True when bit `bit` of byte `index` of a `size`-byte payload is 1; false beyond it.
  static bool ByteBitIsSet(const uint8_t *payload, uint32_t size, uint32_t index, uint32_t bit);

  // Where the data part begins: dwords for the general MAD payload, bytes for the others.
  uint32_t m_uiDataOffset;
  uint32_t m_uiKeyOffset;
  uint32_t m_uiKeyLength;
};

}  // namespace kiv_core

#endif
