// The Corvid gearbox's command gateway on a simulated device's CR space.
#include "sim/corvid_gateway.h"

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {
// Simulates a command gateway through hooks on one control word. A write to that word is recorded
// and kept, and if it carries the go bit, Complete runs inside the write: it collects the buffer,
// may run a register access, and leaves the result for the next read. The hooks capture this, so
// the object must outlive accesses to the word.
constexpr uint32_t kGo = 1u << 31;
constexpr uint32_t kRequestWordsMask = 0xFF;
}  // namespace

CorvidGateway::CorvidGateway(Device &device, uint32_t base) : device_(device), base_(base) {
  device_.Poke(kSpaceCr, kCorvidGatewayBaseWord, base_);
  device_.Space(kSpaceCr).HookWord(
      control_address(), [this](uint32_t, AccessorId) { return control_; },
      [this](uint32_t, uint32_t value, AccessorId) {
        control_writes_.push_back(value);
        control_ = value;
        if (value & kGo) Complete(value & kRequestWordsMask);
      });
}

void CorvidGateway::ClearRecords() {
  control_writes_.clear();
  frames_.clear();
}

void CorvidGateway::Complete(uint32_t request_words) {
  // The buffer: the words after the first, then the first one (the trailer), ending at the
  // control word.
  const uint32_t words = request_words + 1;
  std::vector<uint8_t> buffer(4 * words);
  // With base 0x80000 and 2 request words, 3 words are read from 0x800F4: two of image, then the
  // trailer at 0x800FC.
  const uint32_t first = control_address() - 4 * words;
  for (uint32_t i = 0; i < words; ++i) StoreBe32(&buffer[4 * i], device_.Peek(kSpaceCr, first + 4 * i));
  const uint32_t trailer = LoadBe32(&buffer[buffer.size() - 4]);
  Frame frame{static_cast<uint16_t>(trailer >> 16), static_cast<uint8_t>((trailer >> 8) & 3u),
              std::vector<uint8_t>(buffer.begin(), buffer.end() - 4)};
  frames_.push_back(frame);

  uint32_t reply_word = reply_word_;
  if (answer_registers_) {
    std::vector<uint8_t> image = frame.image;
    reply_word = device_.AccessRegister(frame.reg_id, frame.method, image) & 0x7Fu;
    // A handler may resize the image; the reply keeps the request's length.
    image.resize(frame.image.size());
    for (size_t i = 0; i + 4 <= image.size(); i += 4)
      device_.Poke(kSpaceCr, reply_address() + static_cast<uint32_t>(i), LoadBe32(&image[i]));
  }
  // Bit 31 ends up clear, so the host sees completion: status 2 and reply word 3 give 0x20000300.
  control_ = (status_ << 28) | (reply_word << 8);
}

}  // namespace sim
