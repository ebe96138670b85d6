#include "sim/access_register.h"

#include <algorithm>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

FrameHeader ParseFrameHeader(const uint8_t *frame) {
  FrameHeader h;
  h.op_type = frame[0] >> 3;
  h.op_len = static_cast<uint16_t>(((frame[0] & 7u) << 8) | frame[1]);
  h.status = frame[2] & 0x7F;
  h.register_id = LoadBe16(frame + 4);
  h.r = frame[6] >> 7;
  h.method = frame[6] & 0x7F;
  h.op_class = frame[7];
  h.reg_type = frame[16] >> 3;
  h.reg_len = static_cast<uint16_t>(((frame[16] & 7u) << 8) | frame[17]);
  return h;
}

void StoreFrameHeader(const FrameHeader &h, uint8_t *frame) {
  frame[0] = static_cast<uint8_t>((h.op_type << 3) | ((h.op_len >> 8) & 7u));
  frame[1] = static_cast<uint8_t>(h.op_len);
  frame[2] = static_cast<uint8_t>((frame[2] & 0x80) | (h.status & 0x7F));
  frame[3] = 0;
  StoreBe16(frame + 4, h.register_id);
  frame[6] = static_cast<uint8_t>((h.r << 7) | (h.method & 0x7F));
  frame[7] = h.op_class;
  frame[16] = static_cast<uint8_t>((h.reg_type << 3) | ((h.reg_len >> 8) & 7u));
  frame[17] = static_cast<uint8_t>(h.reg_len);
  frame[18] = 0;
  frame[19] = 0;
}

uint8_t HandleAccessRegisterFrame(Device &device, std::vector<uint8_t> &mailbox) {
  if (mailbox.size() < kFrameHeaderBytes) return 0;
  FrameHeader h = ParseFrameHeader(mailbox.data());
  h.r = 1;
  size_t payload_bytes = h.reg_len >= 1 ? (h.reg_len - 1u) * 4u : 0;
  if (h.op_type != 1 || h.op_len != 4 || h.reg_type != 3 || h.reg_len == 0 ||
      payload_bytes > mailbox.size() - kFrameHeaderBytes) {
    h.status = kRegUnknownTlv;
  } else if (h.op_class != 1) {
    h.status = kRegClassNotSupported;
  } else {
    auto first = mailbox.begin() + kFrameHeaderBytes;
    std::vector<uint8_t> payload(first, first + static_cast<ptrdiff_t>(payload_bytes));
    h.status = device.AccessRegister(h.register_id, h.method, payload);
    // The reply keeps the request's length: a handler never grows the frame.
    std::copy_n(payload.begin(), std::min(payload.size(), payload_bytes), first);
  }
  StoreFrameHeader(h, mailbox.data());
  return 0;
}

uint8_t HandleDmaQuery(bool dma_supported, std::vector<uint8_t> &mailbox) {
  if (mailbox.size() < 8) return 0;
  std::memset(mailbox.data(), 0, 8);
  if (dma_supported) mailbox[1] = 0x80;
  return 0;
}

}  // namespace sim
