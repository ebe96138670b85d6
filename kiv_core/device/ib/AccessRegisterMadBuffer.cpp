/*
 * Holds the payload of a register access and offers two ways into it. For a framed access,
 * InitOperationTLV fills the host copies of the headers, Serialize writes them with the register
 * bytes, and Deserialize later overwrites the copies from the reply. SetBufferData and
 * GetBufferData bypass the headers and move swapped dwords from byte 8, so using them on a framed
 * payload would overlap the operation TLV.
 */
#include "kiv_core/device/ib/AccessRegisterMadBuffer.h"

#include <endian.h>

#include <cstring>

#include "packets/access_reg_frame.h"
#include "packets/m_err_codes.h"

namespace kiv_core {

namespace {

constexpr uint32_t kDataStart = 8;  // dword copies begin here

}  // namespace

AccessRegisterMadBuffer::AccessRegisterMadBuffer()
    : MadBuffer(kDataStart), m_oRegTlv{}, m_oOperationTlv{} {
  // Bytes that no later call writes thus go out as zeros instead of stack contents.
  memset(m_aucPayload, 0, sizeof m_aucPayload);
}

uint8_t *AccessRegisterMadBuffer::GetBuffer() { return m_aucPayload; }

void AccessRegisterMadBuffer::SetKey(uint64_t key) {
  PlaceKey(m_aucPayload, 1, key);
}

bool AccessRegisterMadBuffer::ExtractFromBuffer(uint32_t index, uint32_t bit) const {
  return ByteBitIsSet(m_aucPayload, kPayloadSize, index, bit);
}

void AccessRegisterMadBuffer::InitOperationTLV(eAccessMethod method, uint32_t register_id,
                                               uint32_t size, uint32_t operation_class) {
  access_reg_frame_headers(&m_oOperationTlv, &m_oRegTlv, static_cast<uint16_t>(register_id),
                           static_cast<uint8_t>(method), static_cast<uint8_t>(operation_class),
                           size);
}

bool AccessRegisterMadBuffer::CheckBufferOverflow(uint32_t size) const {
  return access_reg_frame_holds(kPayloadSize, size) == 0;
}

int AccessRegisterMadBuffer::Serialize(const uint32_t *data, uint32_t size) {
  return access_reg_frame_write(m_aucPayload, kPayloadSize, &m_oOperationTlv, &m_oRegTlv,
                                reinterpret_cast<const uint8_t *>(data), size);
}

int AccessRegisterMadBuffer::Deserialize(uint32_t *data, uint32_t size, int &status) {
  const int rc = access_reg_frame_read(m_aucPayload, kPayloadSize, &m_oOperationTlv, &m_oRegTlv,
                                       reinterpret_cast<uint8_t *>(data), size);
  // On a refused size the caller's status keeps its earlier value.
  if (rc == ME_OK) status = m_oOperationTlv.status;
  return rc;
}

uint32_t AccessRegisterMadBuffer::DwordsThatFit(uint32_t count) const {
  // With the data starting at byte 8, the room is (1024 - 8) / 4 = 254 dwords; a count of 300 is
  // silently cut to 254.
  const uint32_t room = (kPayloadSize - m_uiDataOffset) / 4;
  return count < room ? count : room;
}

void AccessRegisterMadBuffer::SetBufferData(const uint32_t *source, uint32_t count,
                                            uint32_t index) {
  if (!source) return;
  count = DwordsThatFit(count);
  for (uint32_t i = 0; i < count; ++i) {
    // The index moves only the caller's side: index 2 with count 3 takes source[2] to source[4]
    // and puts them in payload bytes 8 to 19. The sum is made in 64 bits so that a large index
    // cannot wrap to the start of the array.
    const uint32_t word = htobe32(source[static_cast<uint64_t>(index) + i]);
    memcpy(m_aucPayload + m_uiDataOffset + 4 * i, &word, sizeof word);
  }
}

void AccessRegisterMadBuffer::GetBufferData(uint32_t *destination, uint32_t count,
                                            uint32_t index) const {
  if (!destination) return;
  count = DwordsThatFit(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t word = 0;
    memcpy(&word, m_aucPayload + m_uiDataOffset + 4 * i, sizeof word);
    destination[static_cast<uint64_t>(index) + i] = be32toh(word);
  }
}

}  // namespace kiv_core
