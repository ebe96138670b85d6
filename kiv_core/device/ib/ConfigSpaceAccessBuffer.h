// Payload of a configuration-space access by SMP (attribute 0xFF50) or by vendor MAD
// (attribute 0x50): the key in bytes 0 to 7, then either plain big-endian dwords (a step of
// one dword) or 12-byte records of address, data and bit mask (a step of three dwords).
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSBUFFER_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_CONFIGSPACEACCESSBUFFER_H

#include <cstdint>

#include "kiv_core/device/ib/MadBuffer.h"

namespace kiv_core {

class ConfigSpaceAccessBuffer final : public MadBuffer {
 public:
  static constexpr uint32_t kPayloadSize = 232;

  ConfigSpaceAccessBuffer();

  uint8_t *GetBuffer() override;
  void SetKey(uint64_t key) override;

  void SetRecordBitMask(uint32_t value);
  void SetRecordDataOffset(uint32_t value);
  void SetIterationStep(uint32_t value);

  // Every dword below lands at payload byte 8 + 4 * step * i (plus the record data offset
  // for data); a dword that would not lie wholly inside the payload is not written, and
  // not read.
  // Record i gets the address `address` + 4 * i, big-endian.
  void SetRecordAddress(uint32_t address, uint32_t count);
  // data[i] big-endian; with a step of three also the bit mask as the record's third dword.
  void SetBufferData(const uint32_t *data, uint32_t count);
  // The big-endian dwords back into data[i] in host order.
  void GetBufferData(uint32_t *data, uint32_t count) const;

 private:
  // The payload offset of dword `i` of a series starting `extra` bytes into the records,
  // or false when the dword does not fit.
  bool Place(uint32_t extra, uint32_t i, uint32_t &offset) const;
  void PutBigEndian(uint32_t offset, uint32_t value);

  uint8_t m_aucPayload[kPayloadSize];
  uint32_t m_uiRecordDataOffset;
  uint32_t m_uiRecordBitMask;
  uint32_t m_uiRecordMaskOffset;
  uint32_t m_uiIterationStep;
};

}  // namespace kiv_core

#endif
