/*
 * Holds the 64-byte packet payload in an array that starts zeroed; keys are placed at its front,
 * while data copies go through Fit, which bounds them from m_uiDataOffset.
 */
#include "kiv_core/device/ib/SmpMadBuffer.h"

#include <cstring>

namespace kiv_core {

SmpMadBuffer::SmpMadBuffer() : MadBuffer(0) { memset(m_aucPayload, 0, sizeof m_aucPayload); }

uint8_t *SmpMadBuffer::GetBuffer() { return m_aucPayload; }

void SmpMadBuffer::SetKey(uint64_t key) {
  PlaceKey(m_aucPayload, 1, key);
}

bool SmpMadBuffer::ExtractFromBuffer(uint32_t index, uint32_t bit) const {
  return ByteBitIsSet(m_aucPayload, kPayloadSize, index, bit);
}

// Bounds both copies: with an offset of 0, a length of 100 becomes 64 and 8 stays 8.
uint32_t SmpMadBuffer::Fit(uint32_t length) const {
  const uint32_t room = kPayloadSize - m_uiDataOffset;
  return length < room ? length : room;
}

void SmpMadBuffer::SetBufferData(const uint8_t *source, uint32_t length) {
  if (!source) return;
  memcpy(m_aucPayload + m_uiDataOffset, source, Fit(length));
}

void SmpMadBuffer::GetBufferData(uint8_t *destination, uint32_t length) const {
  if (!destination) return;
  memcpy(destination, m_aucPayload + m_uiDataOffset, Fit(length));
}

}  // namespace kiv_core
