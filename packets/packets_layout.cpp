// Pack, unpack and dump of the operation TLV and the register TLV.

#include "packets/packets_layout.h"

#include "packets/packets_common.h"

#include <cinttypes>
#include <cstdio>

namespace {

// Bit addresses and widths of the fields in the images.
namespace op {
// Bit 0 is the most significant bit of byte 0, so the first dword reads Type (0-4), len (5-15), dr
// (16), status (17-23), reserved0 (24-31). Type 1 with len 4 gives the bytes 0x08 0x04.
constexpr uint32_t kReserved0 = 24, kReserved0Bits = 8;
constexpr uint32_t kStatus = 17, kStatusBits = 7;
constexpr uint32_t kDr = 16, kDrBits = 1;
constexpr uint32_t kLen = 5, kLenBits = 11;
constexpr uint32_t kType = 0, kTypeBits = 5;
// The second dword holds the register id in bytes 4 and 5, r as the top bit of byte 6 with the
// method below it, and the class in byte 7.
constexpr uint32_t kClass = 56, kClassBits = 8;
constexpr uint32_t kMethod = 49, kMethodBits = 7;
constexpr uint32_t kR = 48, kRBits = 1;
constexpr uint32_t kRegisterId = 32, kRegisterIdBits = 16;
constexpr uint32_t kTid = 64;  // 8 bytes from byte 8, host order
}  // namespace op

namespace reg {
// Type and len sit at the same bits as in the operation TLV. Type 3 with len 3, as for an 8-byte
// payload, gives the bytes 0x18 0x03.
constexpr uint32_t kReserved0 = 16, kReserved0Bits = 16;
constexpr uint32_t kLen = 5, kLenBits = 11;
constexpr uint32_t kType = 0, kTypeBits = 5;
}  // namespace reg

}  // namespace

// Each push keeps the neighbouring bits, so the order is free; together the fields cover all 128
// bits and nothing of the buffer's old content survives. A value too wide for its field loses its
// high bits: status 0x80 is stored as 0. A field added or resized must keep the ranges from
// overlapping.
extern "C" int OperationTlv_pack(const struct OperationTlv *tlv, uint8_t *buff) {
  push_to_buff(buff, op::kReserved0, op::kReserved0Bits, tlv->reserved0);
  push_to_buff(buff, op::kStatus, op::kStatusBits, tlv->status);
  push_to_buff(buff, op::kDr, op::kDrBits, tlv->dr);
  push_to_buff(buff, op::kLen, op::kLenBits, tlv->len);
  push_to_buff(buff, op::kType, op::kTypeBits, tlv->Type);
  push_to_buff(buff, op::kClass, op::kClassBits, tlv->class_);
  push_to_buff(buff, op::kMethod, op::kMethodBits, tlv->method);
  push_to_buff(buff, op::kR, op::kRBits, tlv->r);
  push_to_buff(buff, op::kRegisterId, op::kRegisterIdBits, tlv->register_id);
  // Copied as it lies in memory: a tid of 1 sets byte 8 on a little-endian host and byte 15 on a
  // big-endian one. Unpacking on the same kind of host gives the value back.
  push_to_buff_64(buff, op::kTid, tlv->tid);
  return OPERATION_TLV_SIZE;
}

// The fields come back right-aligned and each fits its host type, so the casts lose nothing. For
// example, byte 2 = 0x83 splits into dr 1 and status 3. Values are not validated: an unexpected
// Type or len is stored as found.
extern "C" void OperationTlv_unpack(struct OperationTlv *tlv, const uint8_t *buff) {
  tlv->reserved0 = static_cast<uint8_t>(pop_from_buff(buff, op::kReserved0, op::kReserved0Bits));
  tlv->status = static_cast<uint8_t>(pop_from_buff(buff, op::kStatus, op::kStatusBits));
  tlv->dr = static_cast<uint8_t>(pop_from_buff(buff, op::kDr, op::kDrBits));
  tlv->len = static_cast<uint16_t>(pop_from_buff(buff, op::kLen, op::kLenBits));
  tlv->Type = static_cast<uint8_t>(pop_from_buff(buff, op::kType, op::kTypeBits));
  tlv->class_ = static_cast<uint8_t>(pop_from_buff(buff, op::kClass, op::kClassBits));
  tlv->method = static_cast<uint8_t>(pop_from_buff(buff, op::kMethod, op::kMethodBits));
  tlv->r = static_cast<uint8_t>(pop_from_buff(buff, op::kR, op::kRBits));
  tlv->register_id =
      static_cast<uint16_t>(pop_from_buff(buff, op::kRegisterId, op::kRegisterIdBits));
  tlv->tid = pop_from_buff_64(buff, op::kTid);
}

// Prints the host copy in decimal without masking, so a value too wide for its field shows here in
// full although packing would cut it.
extern "C" void OperationTlv_dump(const struct OperationTlv *tlv, FILE *fd) {
  std::fprintf(fd, "OperationTlv::reserved0: %u\n", static_cast<unsigned>(tlv->reserved0));
  std::fprintf(fd, "OperationTlv::status: %u\n", static_cast<unsigned>(tlv->status));
  std::fprintf(fd, "OperationTlv::dr: %u\n", static_cast<unsigned>(tlv->dr));
  std::fprintf(fd, "OperationTlv::len: %u\n", static_cast<unsigned>(tlv->len));
  std::fprintf(fd, "OperationTlv::Type: %u\n", static_cast<unsigned>(tlv->Type));
  std::fprintf(fd, "OperationTlv::class: %u\n", static_cast<unsigned>(tlv->class_));
  std::fprintf(fd, "OperationTlv::method: %u\n", static_cast<unsigned>(tlv->method));
  std::fprintf(fd, "OperationTlv::r: %u\n", static_cast<unsigned>(tlv->r));
  std::fprintf(fd, "OperationTlv::register_id: %u\n", static_cast<unsigned>(tlv->register_id));
  std::fprintf(fd, "OperationTlv::tid: %" PRIu64 "\n", tlv->tid);
}

// The three fields fill the whole dword, so the four bytes need no clearing beforehand.
extern "C" int reg_tlv_pack(const struct reg_tlv *tlv, uint8_t *buff) {
  push_to_buff(buff, reg::kReserved0, reg::kReserved0Bits, tlv->reserved0);
  push_to_buff(buff, reg::kLen, reg::kLenBits, tlv->len);
  push_to_buff(buff, reg::kType, reg::kTypeBits, tlv->Type);
  return REG_TLV_SIZE;
}

// The length is handed over unchecked; comparing it with the size of the data is left to the
// caller.
extern "C" void reg_tlv_unpack(struct reg_tlv *tlv, const uint8_t *buff) {
  tlv->reserved0 = static_cast<uint16_t>(pop_from_buff(buff, reg::kReserved0, reg::kReserved0Bits));
  tlv->len = static_cast<uint16_t>(pop_from_buff(buff, reg::kLen, reg::kLenBits));
  tlv->Type = static_cast<uint8_t>(pop_from_buff(buff, reg::kType, reg::kTypeBits));
}

// Like the operation TLV's dump, shows the host values as they are, before any cut to the field
// width.
extern "C" void reg_tlv_dump(const struct reg_tlv *tlv, FILE *fd) {
  std::fprintf(fd, "reg_tlv::reserved0: %u\n", static_cast<unsigned>(tlv->reserved0));
  std::fprintf(fd, "reg_tlv::len: %u\n", static_cast<unsigned>(tlv->len));
  std::fprintf(fd, "reg_tlv::Type: %u\n", static_cast<unsigned>(tlv->Type));
}
