#include "sim/access_register.h"

#include <algorithm>
#include <cstring>

#include "sim/device.h"
#include "wyrcr/packets_layout.h"

namespace sim {

uint8_t HandleAccessRegisterFrame(Device &device, std::vector<uint8_t> &mailbox) {
  if (mailbox.size() < kFrameHeaderBytes) return 0;
  OperationTlv op{};
  reg_tlv reg{};
  OperationTlv_unpack(&op, mailbox.data());
  reg_tlv_unpack(&reg, mailbox.data() + OPERATION_TLV_SIZE);
  size_t payload_bytes = reg.len >= 1 ? (reg.len - 1u) * 4u : 0;
  if (op.Type != OPERATION_TLV_TYPE || op.len != OPERATION_TLV_LEN || reg.Type != REG_TLV_TYPE ||
      reg.len == 0 || payload_bytes > mailbox.size() - kFrameHeaderBytes) {
    op.status = kRegUnknownTlv;
  } else if (op.class_ != 1) {
    op.status = kRegClassNotSupported;
  } else {
    auto first = mailbox.begin() + kFrameHeaderBytes;
    std::vector<uint8_t> payload(first, first + static_cast<ptrdiff_t>(payload_bytes));
    op.status = device.AccessRegister(op.register_id, op.method, payload);
    // The reply keeps the request's length: a handler never grows the frame.
    std::copy_n(payload.begin(), std::min(payload.size(), payload_bytes), first);
  }
  op.r = 1;  // a reply
  OperationTlv_pack(&op, mailbox.data());
  return 0;
}

uint8_t HandleDmaQuery(bool dma_supported, std::vector<uint8_t> &mailbox) {
  if (mailbox.size() < 8) return 0;
  std::memset(mailbox.data(), 0, 8);
  if (dma_supported) mailbox[1] = 0x80;
  return 0;
}

}  // namespace sim
