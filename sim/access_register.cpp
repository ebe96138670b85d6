// The device side of the access-register command and of the DMA query.
#include "sim/access_register.h"

#include <algorithm>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {

// The two headers as the device reads them, byte by byte.
constexpr size_t kOperationTlvBytes = 16;
constexpr uint8_t kOperationTlvType = 1;
constexpr uint16_t kOperationTlvDwords = 4;
constexpr uint8_t kRegisterTlvType = 3;

// A TLV header word: type in bits 7..3 of its first byte, length in dwords in the low 3 bits
// of the first byte and the whole second byte.
uint8_t TlvType(const uint8_t *tlv) { return static_cast<uint8_t>(tlv[0] >> 3); }
uint16_t TlvDwords(const uint8_t *tlv) { return static_cast<uint16_t>(((tlv[0] & 0x7u) << 8) | tlv[1]); }

uint16_t OperationRegisterId(const uint8_t *op) { return LoadBe16(op + 4); }
uint8_t OperationMethod(const uint8_t *op) { return op[6] & 0x7Fu; }
uint8_t OperationClass(const uint8_t *op) { return op[7]; }

// The reply marks: the register status in byte 2 bits 6..0 (bit 7, dr, as it came) and
// the reply bit, byte 6 bit 7.
void MarkReply(uint8_t *op, uint8_t status) {
  op[2] = static_cast<uint8_t>((op[2] & 0x80u) | (status & 0x7Fu));
  op[6] |= 0x80u;
}

}  // namespace

uint8_t HandleAccessRegisterFrame(Device &device, std::vector<uint8_t> &mailbox,
                                  uint8_t accepted_class) {
  if (mailbox.size() < kFrameHeaderBytes) return 0;
  uint8_t *op = mailbox.data();
  const uint8_t *reg = op + kOperationTlvBytes;
  const uint16_t reg_dwords = TlvDwords(reg);
  const size_t payload_bytes = reg_dwords >= 1 ? (reg_dwords - 1u) * 4u : 0;
  uint8_t status;
  if (TlvType(op) != kOperationTlvType || TlvDwords(op) != kOperationTlvDwords ||
      TlvType(reg) != kRegisterTlvType || reg_dwords == 0 ||
      payload_bytes > mailbox.size() - kFrameHeaderBytes) {
    status = kRegUnknownTlv;
  } else if (OperationClass(op) != accepted_class) {
    status = kRegClassNotSupported;
  } else {
    auto first = mailbox.begin() + kFrameHeaderBytes;
    std::vector<uint8_t> payload(first, first + static_cast<ptrdiff_t>(payload_bytes));
    status = device.AccessRegister(OperationRegisterId(op), OperationMethod(op), payload);
    // The reply keeps the request's length: a handler never grows the frame.
    std::copy_n(payload.begin(), std::min(payload.size(), payload_bytes), first);
  }
  MarkReply(op, status);
  return 0;
}

uint8_t HandleDmaQuery(bool dma_supported, std::vector<uint8_t> &mailbox) {
  if (mailbox.size() < 8) return 0;
  std::memset(mailbox.data(), 0, 8);
  if (dma_supported) mailbox[1] = 0x80;
  return 0;
}

}  // namespace sim
