// Targets for the simulated I2C bus: the adapter's I2C port, EEPROMs and their kin.
#include "sim/i2c_targets.h"

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

// Implements targets that turn single bus bytes into storage accesses. The word target gathers
// offset and data bytes and calls ReadWord or WriteWord, which its subclasses supply, while the
// EEPROM indexes its own array. A START for writing expects a new pointer; one for reading keeps
// the old.
void I2cWordTarget::Start(bool read) {
  if (!read) offset_seen_ = 0;
  pending_.clear();
  cached_ = false;
}

bool I2cWordTarget::Write(uint8_t byte) {
  if (offset_seen_ < offset_bytes_) {
    pointer_ = (offset_seen_ == 0 ? 0 : pointer_ << 8) | byte;
    ++offset_seen_;
    return true;
  }
  pending_.push_back(byte);
  // The first three bytes are acknowledged before anything is stored; an incomplete word is
  // dropped at the next START.
  if (pending_.size() < 4) return true;
  uint32_t address = pointer_ & ~3u;
  bool ok = WriteWord(address, LoadBe32(pending_.data()));
  pending_.clear();
  pointer_ = address + 4;
  return ok;
}

uint8_t I2cWordTarget::Read() {
  uint32_t address = pointer_ & ~3u;
  // One fetch serves up to four bytes: from pointer 2, bytes 2 and 3 come from word 0, then word 4
  // is read.
  if (!cached_ || (pointer_ & 3u) == 0) {
    if (!ReadWord(address, &word_)) word_ = 0xFFFFFFFF;
    cached_ = true;
  }
  uint8_t bytes[4];
  StoreBe32(bytes, word_);
  uint8_t byte = bytes[pointer_ & 3u];
  ++pointer_;
  return byte;
}

I2cCrTarget::I2cCrTarget(std::shared_ptr<Device> device, int offset_bytes)
    : I2cWordTarget(offset_bytes), device_(std::move(device)), who_(device_->NewAccessor()) {}

bool I2cCrTarget::ReadWord(uint32_t address, uint32_t *value) { return device_->Read(kSpaceCr, address, value, who_); }

bool I2cCrTarget::WriteWord(uint32_t address, uint32_t value) { return device_->Write(kSpaceCr, address, value, who_); }

bool I2cIdTarget::ReadWord(uint32_t address, uint32_t *value) {
  if (address != kHwIdAddress || ids_.empty()) {
    *value = 0;
    return true;
  }
  ++id_reads_;
  *value = ids_.front();
  if (ids_.size() > 1) ids_.pop_front();
  return true;
}

void I2cEeprom::Start(bool read) {
  if (!read) pointer_set_ = false;
}

bool I2cEeprom::Write(uint8_t byte) {
  if (!pointer_set_) {
    pointer_ = byte;
    pointer_set_ = true;
    return true;
  }
  // The 8-bit pointer wraps from 255 to 0, matching the 256 bytes.
  bytes_[pointer_++] = byte;
  return true;
}

uint8_t I2cEeprom::Read() { return bytes_[pointer_++]; }

}  // namespace sim
