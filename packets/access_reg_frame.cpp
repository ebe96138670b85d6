// Building and reading the access-register frame.

#include "packets/access_reg_frame.h"

#include "packets/m_err_codes.h"

#include <cstring>

namespace {

constexpr uint8_t kMethodMask = 0x7F;    // the operation TLV's 7-bit method
constexpr uint16_t kTlvLenMask = 0x7FF;  // the register TLV's 11-bit length

// Shared by the write and pack paths, so both refuse the same input. The TLV limit fits the 11-bit
// length: 8184 payload bytes give (8184 + 4) / 4 = 2047, or 0x7FF, while 8188 would give 2048 and
// be masked to 0.
bool PayloadWritable(uint32_t frame_size, const uint8_t *payload, uint32_t payload_size) {
  return (payload != nullptr || payload_size == 0) &&
         access_reg_frame_holds(frame_size, payload_size) != 0 &&
         payload_size <= ACCESS_REG_MAX_PAYLOAD_BY_TLV;
}

}  // namespace

// The sum is made in 64 bits so that adding the header size cannot wrap. A payload of 8 bytes
// gives 12 / 4 = 3, and so does one of 10, as 14 / 4 drops the remainder.
extern "C" uint16_t access_reg_tlv_len(uint32_t payload_size) {
  return static_cast<uint16_t>((static_cast<uint64_t>(payload_size) + REG_TLV_SIZE) / 4);
}

extern "C" int access_reg_frame_holds(uint32_t frame_size, uint32_t payload_size) {
  // Compared in 64 bits so that a huge payload size cannot wrap around.
  return static_cast<uint64_t>(ACCESS_REG_PAYLOAD_OFFSET) + payload_size <= frame_size;
}

// Checks nothing itself: an oversized payload just loses the high bits of its length here, and
// access_reg_frame_write is what refuses the size.
extern "C" void access_reg_frame_headers(struct OperationTlv *operation, struct reg_tlv *reg,
                                         uint16_t reg_id, uint8_t method, uint8_t reg_class,
                                         uint32_t payload_size) {
  *operation = OperationTlv{};
  operation->Type = OPERATION_TLV_TYPE;
  operation->len = OPERATION_TLV_LEN;
  operation->class_ = reg_class;
  operation->method = static_cast<uint8_t>(method & kMethodMask);
  operation->register_id = reg_id;
  *reg = reg_tlv{};
  reg->Type = REG_TLV_TYPE;
  reg->len = static_cast<uint16_t>(access_reg_tlv_len(payload_size) & kTlvLenMask);
}

extern "C" int access_reg_frame_write(uint8_t *frame, uint32_t frame_size,
                                      const struct OperationTlv *operation,
                                      const struct reg_tlv *reg, const uint8_t *payload,
                                      uint32_t payload_size) {
  if (frame == nullptr || operation == nullptr || reg == nullptr ||
      !PayloadWritable(frame_size, payload, payload_size)) {
    return ME_BAD_PARAMS;
  }
  OperationTlv_pack(operation, frame + ACCESS_REG_OP_TLV_OFFSET);
  reg_tlv_pack(reg, frame + ACCESS_REG_REG_TLV_OFFSET);
  // With no payload the pointer may be null, which memcpy does not allow even for zero bytes.
  if (payload_size != 0) {
    std::memcpy(frame + ACCESS_REG_PAYLOAD_OFFSET, payload, payload_size);
  }
  return ME_OK;
}

extern "C" int access_reg_frame_read(const uint8_t *frame, uint32_t frame_size,
                                     struct OperationTlv *operation, struct reg_tlv *reg,
                                     uint8_t *payload, uint32_t payload_size) {
  // The register TLV's own length is not consulted: the caller's payload_size alone decides how
  // much is copied, and the TLV limit of the write side is not applied.
  if (frame == nullptr || operation == nullptr || reg == nullptr ||
      (payload == nullptr && payload_size != 0) ||
      access_reg_frame_holds(frame_size, payload_size) == 0) {
    return ME_BAD_PARAMS;
  }
  OperationTlv_unpack(operation, frame + ACCESS_REG_OP_TLV_OFFSET);
  reg_tlv_unpack(reg, frame + ACCESS_REG_REG_TLV_OFFSET);
  if (payload_size != 0) {
    std::memcpy(payload, frame + ACCESS_REG_PAYLOAD_OFFSET, payload_size);
  }
  return ME_OK;
}

extern "C" int access_reg_frame_pack(uint8_t *frame, uint32_t frame_size, uint16_t reg_id,
                                     uint8_t method, uint8_t reg_class, const uint8_t *payload,
                                     uint32_t payload_size) {
  if (frame == nullptr || !PayloadWritable(frame_size, payload, payload_size)) {
    return ME_BAD_PARAMS;
  }
  // Has to follow the check and precede the write, which leaves the bytes behind the image alone:
  // a 1024-byte frame with an 8-byte payload ends in 996 zero bytes.
  std::memset(frame, 0, frame_size);
  OperationTlv operation;
  reg_tlv reg;
  access_reg_frame_headers(&operation, &reg, reg_id, method, reg_class, payload_size);
  return access_reg_frame_write(frame, frame_size, &operation, &reg, payload, payload_size);
}

extern "C" int access_reg_frame_unpack(const uint8_t *frame, uint32_t frame_size, int *reg_status,
                                       uint8_t *payload, uint32_t payload_size) {
  // Checked here because access_reg_frame_read does not get this pointer; returning first keeps
  // payload untouched too.
  if (reg_status == nullptr) return ME_BAD_PARAMS;
  OperationTlv operation;
  reg_tlv reg;
  const int rc = access_reg_frame_read(frame, frame_size, &operation, &reg, payload, payload_size);
  // ME_OK means just that the frame could be read; the device's verdict is the stored status,
  // which the caller must check separately.
  if (rc == ME_OK) *reg_status = operation.status;
  return rc;
}
