// A simulated I2C bus with its attached targets and a recorder of the wire.
#include "sim/i2c_bus.h"

namespace sim {

// Routes a master's transfers to the target that the latest START selected, and logs them. Start
// picks the target from the map, Write and Read pass bytes to it, and Stop lets go of it. Events
// are logged even when nobody is selected, and WrittenBytes and Starts filter that log.
void I2cBus::Attach(uint8_t address, std::shared_ptr<I2cTarget> target) { targets_[address & 0x7F] = std::move(target); }

void I2cBus::Detach(uint8_t address) { targets_.erase(address & 0x7F); }

bool I2cBus::Start(uint8_t address, bool read) {
  I2cEvent start{I2cEvent::Kind::kStart};
  start.address = address;
  start.read = read;
  events_.push_back(start);
  auto found = targets_.find(address);
  // Attach masks its address but Start does not: 0xD0 attaches as 0x50, while a START to 0xD0
  // finds nobody. A repeated START replaces the selected target without calling its Stop.
  current_ = found == targets_.end() || address > 0x7F ? nullptr : found->second;
  if (!current_) {
    I2cEvent nack{I2cEvent::Kind::kNack};
    nack.address = address;
    events_.push_back(nack);
    return false;
  }
  current_->Start(read);
  return true;
}

bool I2cBus::Write(uint8_t byte) {
  I2cEvent e{I2cEvent::Kind::kWrite};
  e.byte = byte;
  // Logged before the target answers, so WrittenBytes includes bytes that were then refused.
  events_.push_back(e);
  if (current_ && current_->Write(byte)) return true;
  events_.push_back(I2cEvent{I2cEvent::Kind::kNack});
  return false;
}

uint8_t I2cBus::Read() {
  I2cEvent e{I2cEvent::Kind::kRead};
  e.byte = current_ ? current_->Read() : 0xFF;
  events_.push_back(e);
  return e.byte;
}

void I2cBus::Stop() {
  events_.push_back(I2cEvent{I2cEvent::Kind::kStop});
  if (current_) current_->Stop();
  current_ = nullptr;
}

std::vector<uint8_t> I2cBus::WrittenBytes() const {
  std::vector<uint8_t> bytes;
  for (const I2cEvent &e : events_)
    if (e.kind == I2cEvent::Kind::kWrite) bytes.push_back(e.byte);
  return bytes;
}

std::vector<I2cEvent> I2cBus::Starts() const {
  std::vector<I2cEvent> starts;
  for (const I2cEvent &e : events_)
    if (e.kind == I2cEvent::Kind::kStart) starts.push_back(e);
  return starts;
}

}  // namespace sim
