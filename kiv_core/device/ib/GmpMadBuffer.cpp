/*
 * Holds one vendor MAD payload and moves register data through it a block at a time. Key, block
 * index and data fill separate byte ranges, so their order matters only for `saved`, which
 * captures the key and index standing at that moment. FixEndianess swaps the whole payload in
 * place, so on a little-endian host a second call would undo the first.
 */
#include "kiv_core/device/ib/GmpMadBuffer.h"

#include <endian.h>

#include <cstring>

#include "kiv_core/kiv_core_utils/BitOperations.h"

namespace kiv_core {

// The index offset counts dwords (2 * 4 = byte 8) while the index length counts bytes; the block
// length is in dwords too, 220 / 4 = 55.
GmpMadBuffer::GmpMadBuffer()
    : MadBuffer(3),
      m_uiBlockIndexLength(4),
      m_uiBlockIndexOffset(2),
      m_uiBlockLength(kBlockBytes / 4),
      m_uiPayloadSize(kPayloadSize) {
  memset(m_aucPayload, 0, sizeof m_aucPayload);
}

uint8_t *GmpMadBuffer::GetBuffer() { return m_aucPayload; }

void GmpMadBuffer::SetKey(uint64_t key) {
  PlaceKey(m_aucPayload, 4, key);
}

bool GmpMadBuffer::ExtractFromBuffer(uint32_t index, uint32_t bit) const {
  if (index >= m_uiPayloadSize / 4) return false;
  uint32_t value = 0;
  memcpy(&value, m_aucPayload + index * 4, sizeof value);
  return BitOperations::ExtractNBits(static_cast<int>(value), static_cast<int>(bit), 1) != 0;
}

void GmpMadBuffer::SetBufferConfiguration(uint32_t value) {
  memcpy(m_aucPayload + m_uiBlockIndexOffset * 4, &value, m_uiBlockIndexLength);
}

void GmpMadBuffer::SetBufferData(const uint32_t *data, uint32_t size, uint32_t block,
                                 uint32_t *saved) {
  uint8_t *block_start = m_aucPayload + m_uiDataOffset * 4;
  const uint32_t block_bytes = m_uiBlockLength * 4;
  // With `size` 500, block 2 starts at 440: 60 bytes are copied and the other 160 zeroed. Block 3
  // would start at 660, past the end, so nothing is read and the block is all zero.
  const uint64_t first = static_cast<uint64_t>(block) * block_bytes;
  uint32_t count = 0;
  if (data && size > first) {
    const uint64_t left = size - first;
    count = left < block_bytes ? static_cast<uint32_t>(left) : block_bytes;
    memcpy(block_start, reinterpret_cast<const uint8_t *>(data) + first, count);
  }
  memset(block_start + count, 0, block_bytes - count);
  if (saved) {
    memset(saved, 0, m_uiPayloadSize);
    memcpy(saved, m_aucPayload, m_uiPayloadSize);
  }
}

void GmpMadBuffer::WriteDataBlock(uint32_t *destination, uint32_t block, uint32_t length) {
  if (!destination) return;
  const uint32_t block_bytes = m_uiBlockLength * 4;
  // The register's size is unknown here: for the last block of a 500-byte register the caller
  // passes 60, or bytes 440 to 659 of `destination` would be written.
  if (length > block_bytes) length = block_bytes;
  memcpy(reinterpret_cast<uint8_t *>(destination) + static_cast<uint64_t>(block) * block_bytes,
         m_aucPayload + m_uiDataOffset * 4, length);
}

void GmpMadBuffer::FixEndianess() {
  for (uint32_t offset = 0; offset + 4 <= m_uiPayloadSize; offset += 4) {
    uint32_t word = 0;
    memcpy(&word, m_aucPayload + offset, sizeof word);
    word = be32toh(word);
    memcpy(m_aucPayload + offset, &word, sizeof word);
  }
}

}  // namespace kiv_core
