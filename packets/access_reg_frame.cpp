// Building and reading the access-register frame.

#include "packets/access_reg_frame.h"

#include "packets/packets_layout.h"
#include "packets/m_err_codes.h"

#include <cstring>

namespace {

bool FrameHolds(uint32_t frame_size, uint32_t payload_size) {
  // Compared in 64 bits so that a huge payload size cannot wrap around.
  return static_cast<uint64_t>(ACCESS_REG_PAYLOAD_OFFSET) + payload_size <= frame_size;
}

}  // namespace

extern "C" uint16_t access_reg_tlv_len(uint32_t payload_size) {
  return static_cast<uint16_t>((static_cast<uint64_t>(payload_size) + REG_TLV_SIZE) / 4);
}

extern "C" int access_reg_frame_pack(uint8_t *frame, uint32_t frame_size, uint16_t reg_id,
                                     uint8_t method, uint8_t reg_class, const uint8_t *payload,
                                     uint32_t payload_size) {
  if (frame == nullptr || (payload == nullptr && payload_size != 0) ||
      !FrameHolds(frame_size, payload_size) || payload_size > ACCESS_REG_MAX_PAYLOAD_BY_TLV) {
    return ME_BAD_PARAMS;
  }
  std::memset(frame, 0, frame_size);

  OperationTlv operation{};
  operation.Type = OPERATION_TLV_TYPE;
  operation.len = OPERATION_TLV_LEN;
  operation.class_ = reg_class;
  operation.method = method;
  operation.register_id = reg_id;
  OperationTlv_pack(&operation, frame + ACCESS_REG_OP_TLV_OFFSET);

  reg_tlv reg{};
  reg.Type = REG_TLV_TYPE;
  reg.len = access_reg_tlv_len(payload_size);
  reg_tlv_pack(&reg, frame + ACCESS_REG_REG_TLV_OFFSET);

  if (payload_size != 0) {
    std::memcpy(frame + ACCESS_REG_PAYLOAD_OFFSET, payload, payload_size);
  }
  return ME_OK;
}

extern "C" int access_reg_frame_unpack(const uint8_t *frame, uint32_t frame_size, int *reg_status,
                                       uint8_t *payload, uint32_t payload_size) {
  if (frame == nullptr || reg_status == nullptr || (payload == nullptr && payload_size != 0) ||
      !FrameHolds(frame_size, payload_size)) {
    return ME_BAD_PARAMS;
  }
  OperationTlv operation{};
  OperationTlv_unpack(&operation, frame + ACCESS_REG_OP_TLV_OFFSET);
  *reg_status = operation.status;
  if (payload_size != 0) {
    std::memcpy(payload, frame + ACCESS_REG_PAYLOAD_OFFSET, payload_size);
  }
  return ME_OK;
}
