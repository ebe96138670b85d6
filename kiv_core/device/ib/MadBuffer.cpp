#include "kiv_core/device/ib/MadBuffer.h"

#include <cstring>

#include "kiv_core/kiv_core_utils/BitOperations.h"

namespace kiv_core {

MadBuffer::MadBuffer(uint32_t data_offset)
    : m_uiDataOffset(data_offset), m_uiKeyOffset(0), m_uiKeyLength(8) {}

void MadBuffer::PlaceKey(uint8_t *payload, uint32_t unit_bytes, uint64_t key) const {
  memcpy(payload + m_uiKeyOffset * unit_bytes, &key, m_uiKeyLength);
}

bool MadBuffer::ByteBitIsSet(const uint8_t *payload, uint32_t size, uint32_t index,
                             uint32_t bit) {
  if (index >= size) return false;
  // Any non-zero result counts, the -1 of a bit outside the byte's word included.
  return BitOperations::ExtractNBits(payload[index], static_cast<int>(bit), 1) != 0;
}

}  // namespace kiv_core
