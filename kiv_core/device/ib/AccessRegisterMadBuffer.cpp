#include "kiv_core/device/ib/AccessRegisterMadBuffer.h"

#include <endian.h>

#include <cstring>

#include "packets/m_err_codes.h"

namespace kiv_core {

namespace {

constexpr uint32_t kDataStart = 8;  // dword copies begin here

}  // namespace

AccessRegisterMadBuffer::AccessRegisterMadBuffer()
    : MadBuffer(kDataStart),
      m_oRegTlv{},
      m_oOperationTlv{},
      m_uiOperationTlvLength(16),
      m_uiRegTlvLength(4) {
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
  m_oOperationTlv = {};
  m_oOperationTlv.Type = OPERATION_TLV_TYPE;
  m_oOperationTlv.len = static_cast<uint16_t>(m_uiOperationTlvLength / 4);
  m_oOperationTlv.class_ = static_cast<uint8_t>(operation_class);
  m_oOperationTlv.method = static_cast<uint8_t>(method & 0x7F);
  m_oOperationTlv.register_id = static_cast<uint16_t>(register_id);
  m_oRegTlv = {};
  m_oRegTlv.Type = REG_TLV_TYPE;
  m_oRegTlv.len = static_cast<uint16_t>(((4 + static_cast<uint64_t>(size)) / 4) & 0x7FF);
}

void AccessRegisterMadBuffer::PackOperationTLVToBuffer(uint8_t *image) const {
  OperationTlv_pack(&m_oOperationTlv, image);
}

void AccessRegisterMadBuffer::UnpackOperationTlvFromBuffer(const uint8_t *image) {
  OperationTlv_unpack(&m_oOperationTlv, image);
}

void AccessRegisterMadBuffer::PackRegTLVToBuffer(uint8_t *image) const {
  reg_tlv_pack(&m_oRegTlv, image);
}

void AccessRegisterMadBuffer::UnpackRegTLVFromBuffer(const uint8_t *image) {
  reg_tlv_unpack(&m_oRegTlv, image);
}

bool AccessRegisterMadBuffer::CheckBufferOverflow(uint32_t size) const {
  return static_cast<uint64_t>(m_uiOperationTlvLength) + m_uiRegTlvLength + size > kPayloadSize;
}

int AccessRegisterMadBuffer::Serialize(const uint32_t *data, uint32_t size) {
  if (CheckBufferOverflow(size) || (size && !data)) return ME_BAD_PARAMS;
  PackOperationTLVToBuffer(m_aucPayload);
  PackRegTLVToBuffer(m_aucPayload + m_uiOperationTlvLength);
  if (size) memcpy(m_aucPayload + m_uiOperationTlvLength + m_uiRegTlvLength, data, size);
  return ME_OK;
}

int AccessRegisterMadBuffer::Deserialize(uint32_t *data, uint32_t size, int &status) {
  if (CheckBufferOverflow(size) || (size && !data)) return ME_BAD_PARAMS;
  UnpackOperationTlvFromBuffer(m_aucPayload);
  UnpackRegTLVFromBuffer(m_aucPayload + m_uiOperationTlvLength);
  if (size) memcpy(data, m_aucPayload + m_uiOperationTlvLength + m_uiRegTlvLength, size);
  status = m_oOperationTlv.status;
  return ME_OK;
}

uint32_t AccessRegisterMadBuffer::DwordsThatFit(uint32_t count) const {
  const uint32_t room = (kPayloadSize - m_uiDataOffset) / 4;
  return count < room ? count : room;
}

void AccessRegisterMadBuffer::SetBufferData(const uint32_t *source, uint32_t count,
                                            uint32_t index) {
  if (!source) return;
  count = DwordsThatFit(count);
  for (uint32_t i = 0; i < count; ++i) {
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
