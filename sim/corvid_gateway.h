// The Corvid gearbox's command gateway on a simulated device's CR space. The word at
// 0x90010 holds the gateway base; the host writes its buffer in whole words ending at the
// control word (base + 0x100) and then the control word with go (bit 31) and the number of
// words after the first (bits 0-7). The command completes at once: the control word then
// holds the gateway status in bits 28-30 and the reply's first word in bits 8-14, and the
// rest of the reply is read from base + 0x104.
//
// The gateway reads a direct register frame on its own: the buffer's last word is the
// trailer (register id in bits 16-31, method in bits 8-9) and the words before it the
// register image. While registers are answered, the frame goes to the device's register
// handlers (Device::AccessRegister), the register status becomes the reply's first word
// and the reply image is stored at base + 0x104. Otherwise the reply's first word is the
// chosen one and the reply area is left as it is.
#ifndef BRENMOOR_SIM_CORVID_GATEWAY_H
#define BRENMOOR_SIM_CORVID_GATEWAY_H

#include <cstdint>
#include <vector>

namespace sim {

class Device;

constexpr uint32_t kCorvidGatewayBaseWord = 0x90010;
constexpr uint32_t kCorvidGatewayDefaultBase = 0x80000;

class CorvidGateway {
 public:
  struct Frame {
    uint16_t reg_id;
    uint8_t method;
    std::vector<uint8_t> image;
    bool operator==(const Frame &) const = default;
  };

  explicit CorvidGateway(Device &device, uint32_t base = kCorvidGatewayDefaultBase);

  uint32_t base() const { return base_; }
  uint32_t control_address() const { return base_ + 0x100; }
  uint32_t reply_address() const { return base_ + 0x104; }

  void set_status(uint32_t status) { status_ = status & 7u; }
  void set_reply_word(uint32_t word) { reply_word_ = word & 0x7Fu; }
  void answer_registers(bool on) { answer_registers_ = on; }
  // The control word as the host will read it next (a busy gateway: bit 31 set).
  void set_control(uint32_t value) { control_ = value; }

  // Every value the host wrote to the control word, and the frames of completed commands.
  const std::vector<uint32_t> &control_writes() const { return control_writes_; }
  const std::vector<Frame> &frames() const { return frames_; }
  void ClearRecords();

 private:
  void Complete(uint32_t request_words);

  Device &device_;
  uint32_t base_;
  uint32_t control_ = 0;
  uint32_t status_ = 0;
  uint32_t reply_word_ = 0;
  bool answer_registers_ = false;
  std::vector<uint32_t> control_writes_;
  std::vector<Frame> frames_;
};

}  // namespace sim

#endif
