#include "kiv_core/device/ib/AccessRegisterMadBuffer.h"

#include <endian.h>

#include <cstring>

#include "kiv_core/kiv_core_utils/BitOperations.h"
#include "wyrcr/wyrcr_err.h"

namespace kiv_core {

namespace {

// Bit addresses (bit 0 = top bit of byte 0) and widths of the header fields.
namespace op {
constexpr unsigned kReserved0 = 24, kReserved0Bits = 8;
constexpr unsigned kStatus = 17, kStatusBits = 7;
constexpr unsigned kDr = 16, kDrBits = 1;
constexpr unsigned kLen = 5, kLenBits = 11;
constexpr unsigned kType = 0, kTypeBits = 5;
constexpr unsigned kClass = 56, kClassBits = 8;
constexpr unsigned kMethod = 49, kMethodBits = 7;
constexpr unsigned kR = 48, kRBits = 1;
constexpr unsigned kRegisterId = 32, kRegisterIdBits = 16;
constexpr unsigned kTid = 64;
constexpr uint8_t kTypeValue = 1;
}  // namespace op

namespace reg {
constexpr unsigned kReserved0 = 16, kReserved0Bits = 16;
constexpr unsigned kLen = 5, kLenBits = 11;
constexpr unsigned kType = 0, kTypeBits = 5;
constexpr uint8_t kTypeValue = 3;
}  // namespace reg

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
  m_oOperationTlv.Type = op::kTypeValue;
  m_oOperationTlv.len = static_cast<uint16_t>(m_uiOperationTlvLength / 4);
  m_oOperationTlv.class_ = static_cast<uint8_t>(operation_class);
  m_oOperationTlv.method = static_cast<uint8_t>(method & 0x7F);
  m_oOperationTlv.register_id = static_cast<uint16_t>(register_id);
  m_oRegTlv = {};
  m_oRegTlv.Type = reg::kTypeValue;
  m_oRegTlv.len = static_cast<uint16_t>(((4 + static_cast<uint64_t>(size)) / 4) & 0x7FF);
}

void AccessRegisterMadBuffer::PackOperationTLVToBuffer(uint8_t *image) const {
  const OperationTlv &tlv = m_oOperationTlv;
  BitOperations::PushToBuffer(image, op::kReserved0, op::kReserved0Bits, tlv.reserved0);
  BitOperations::PushToBuffer(image, op::kStatus, op::kStatusBits, tlv.status);
  BitOperations::PushToBuffer(image, op::kDr, op::kDrBits, tlv.dr);
  BitOperations::PushToBuffer(image, op::kLen, op::kLenBits, tlv.len);
  BitOperations::PushToBuffer(image, op::kType, op::kTypeBits, tlv.Type);
  BitOperations::PushToBuffer(image, op::kClass, op::kClassBits, tlv.class_);
  BitOperations::PushToBuffer(image, op::kMethod, op::kMethodBits, tlv.method);
  BitOperations::PushToBuffer(image, op::kR, op::kRBits, tlv.r);
  BitOperations::PushToBuffer(image, op::kRegisterId, op::kRegisterIdBits, tlv.register_id);
  BitOperations::PushToBuffer64(image, op::kTid, tlv.tid);
}

void AccessRegisterMadBuffer::UnpackOperationTlvFromBuffer(const uint8_t *image) {
  auto pop = [image](unsigned at, unsigned bits) {
    return BitOperations::PopFromBuffer(image, at, bits);
  };
  OperationTlv &tlv = m_oOperationTlv;
  tlv.reserved0 = static_cast<uint8_t>(pop(op::kReserved0, op::kReserved0Bits));
  tlv.status = static_cast<uint8_t>(pop(op::kStatus, op::kStatusBits));
  tlv.dr = static_cast<uint8_t>(pop(op::kDr, op::kDrBits));
  tlv.len = static_cast<uint16_t>(pop(op::kLen, op::kLenBits));
  tlv.Type = static_cast<uint8_t>(pop(op::kType, op::kTypeBits));
  tlv.class_ = static_cast<uint8_t>(pop(op::kClass, op::kClassBits));
  tlv.method = static_cast<uint8_t>(pop(op::kMethod, op::kMethodBits));
  tlv.r = static_cast<uint8_t>(pop(op::kR, op::kRBits));
  tlv.register_id = static_cast<uint16_t>(pop(op::kRegisterId, op::kRegisterIdBits));
  // The transaction id is a host-order word at bytes 8 to 15.
  memcpy(&tlv.tid, image + op::kTid / 8, sizeof tlv.tid);
}

void AccessRegisterMadBuffer::PackRegTLVToBuffer(uint8_t *image) const {
  BitOperations::PushToBuffer(image, reg::kReserved0, reg::kReserved0Bits, m_oRegTlv.reserved0);
  BitOperations::PushToBuffer(image, reg::kLen, reg::kLenBits, m_oRegTlv.len);
  BitOperations::PushToBuffer(image, reg::kType, reg::kTypeBits, m_oRegTlv.Type);
}

void AccessRegisterMadBuffer::UnpackRegTLVFromBuffer(const uint8_t *image) {
  auto pop = [image](unsigned at, unsigned bits) {
    return BitOperations::PopFromBuffer(image, at, bits);
  };
  m_oRegTlv.reserved0 = static_cast<uint16_t>(pop(reg::kReserved0, reg::kReserved0Bits));
  m_oRegTlv.len = static_cast<uint16_t>(pop(reg::kLen, reg::kLenBits));
  m_oRegTlv.Type = static_cast<uint8_t>(pop(reg::kType, reg::kTypeBits));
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
