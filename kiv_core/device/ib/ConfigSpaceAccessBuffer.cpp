/*
 * Lays out configuration-space dwords in a fixed payload and reads them back. One placement
 * function computes each offset from the step and the record offsets, so writing and reading agree
 * as long as these settings stay unchanged between them. The constructor's settings give plain
 * consecutive dwords; records need the step, data offset and mask set first.
 */
#include "kiv_core/device/ib/ConfigSpaceAccessBuffer.h"

#include <endian.h>

#include <cstring>

namespace kiv_core {

namespace {
constexpr uint32_t kRecordsStart = 8;  // behind the key
constexpr uint32_t kRecordStep = 3;    // dwords per address-data-mask record
}  // namespace

ConfigSpaceAccessBuffer::ConfigSpaceAccessBuffer()
    : MadBuffer(kRecordsStart),
      m_uiRecordDataOffset(0),
      m_uiRecordBitMask(0),
      m_uiRecordMaskOffset(8),
      m_uiIterationStep(1) {
  memset(m_aucPayload, 0, sizeof m_aucPayload);
}

uint8_t *ConfigSpaceAccessBuffer::GetBuffer() { return m_aucPayload; }

void ConfigSpaceAccessBuffer::SetKey(uint64_t key) {
  PlaceKey(m_aucPayload, 1, key);
}

void ConfigSpaceAccessBuffer::SetRecordBitMask(uint32_t value) { m_uiRecordBitMask = value; }

void ConfigSpaceAccessBuffer::SetRecordDataOffset(uint32_t value) { m_uiRecordDataOffset = value; }

void ConfigSpaceAccessBuffer::SetIterationStep(uint32_t value) { m_uiIterationStep = value; }

bool ConfigSpaceAccessBuffer::Place(uint32_t extra, uint32_t i, uint32_t &offset) const {
  // The sum is 64-bit so that a large index cannot wrap back into the payload. With step 1, index
  // 55 lands at 228 and is the last to fit in 232 bytes.
  const uint64_t at = static_cast<uint64_t>(m_uiDataOffset) + extra +
                      4ull * m_uiIterationStep * static_cast<uint64_t>(i);
  if (at + 4 > kPayloadSize) return false;
  offset = static_cast<uint32_t>(at);
  return true;
}

void ConfigSpaceAccessBuffer::PutBigEndian(uint32_t offset, uint32_t value) {
  const uint32_t word = htobe32(value);
  memcpy(m_aucPayload + offset, &word, sizeof word);
}

void ConfigSpaceAccessBuffer::SetRecordAddress(uint32_t address, uint32_t count) {
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count && Place(0, i, offset); ++i) {
    PutBigEndian(offset, address + 4 * i);
  }
}

void ConfigSpaceAccessBuffer::SetBufferData(const uint32_t *data, uint32_t count) {
  if (!data) return;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < count && Place(m_uiRecordDataOffset, i, offset); ++i) {
    PutBigEndian(offset, data[i]);
    // The mask belongs to records only: in the plain layout, 8 bytes further on is the place of
    // data[i + 2]. Reusing the offset is fine because the loop condition computes it afresh.
    if (m_uiIterationStep == kRecordStep && Place(m_uiRecordMaskOffset, i, offset)) {
      PutBigEndian(offset, m_uiRecordBitMask);
    }
  }
}

void ConfigSpaceAccessBuffer::GetBufferData(uint32_t *data, uint32_t count) const {
  if (!data) return;
  uint32_t offset = 0;
  // The loop stops at the first dword that does not fit, leaving the rest of the caller's array
  // untouched.
  for (uint32_t i = 0; i < count && Place(m_uiRecordDataOffset, i, offset); ++i) {
    uint32_t word = 0;
    memcpy(&word, m_aucPayload + offset, sizeof word);
    data[i] = be32toh(word);
  }
}

}  // namespace kiv_core
