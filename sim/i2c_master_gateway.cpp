// The adapter's I2C master gateway over a simulated I2C bus, as CR-space word hooks.
#include "sim/i2c_master_gateway.h"

#include <string>

#include "sim/device.h"
#include "sim/hex_text.h"

namespace sim {

namespace {

// Runs I2C phases of one to four bytes for a host that writes a command to one CR-space word and
// polls the same word for the result. CommandWrite carries the phase out at once and leaves its
// answer in status_, which StatusRead withholds until the busy count runs out. Address opens the
// transaction at its first phase, and that state lasts until End.
constexpr uint32_t kKindMask = 0xE0000000;
constexpr uint32_t kKindWrite = 0x40000000;
constexpr uint32_t kKindRead = 0x20000000;
constexpr uint32_t kKindEnd = 0x60000000;
constexpr uint32_t kKnownBits = kKindMask | (3u << 22) | 0x7Fu;

}  // namespace

I2cMasterGateway::I2cMasterGateway(Device &device, std::shared_ptr<I2cBus> bus,
                                   const I2cMasterGatewayOptions &options)
    : device_(device), bus_(std::move(bus)), options_(options) {
  device_.Space(kSpaceCr).HookWord(
      options_.address, [this](uint32_t, AccessorId) { return StatusRead(); },
      [this](uint32_t, uint32_t v, AccessorId) { CommandWrite(v); });
}

uint32_t I2cMasterGateway::StatusRead() {
  if (busy_left_ != 0) {
    if (busy_left_ > 0) --busy_left_;
    return options_.busy_bits ? options_.busy_bits : last_command_ & kKindMask;
  }
  return uint32_t{status_} << 16;
}

void I2cMasterGateway::CommandWrite(uint32_t value) {
  last_command_ = value;
  busy_left_ = options_.busy_reads;
  ++phases_;
  if (value & ~kKnownBits) device_.protocol().Violation("I2C master command with unknown bits " + Hex32(value));
  uint8_t address = value & 0x7F;
  // For example, 0x40C00050 is a write of four bytes to address 0x50: bits 22-23 hold 3, one less
  // than the count.
  int count = static_cast<int>((value >> 22) & 3) + 1;
  uint32_t kind = value & kKindMask;
  if (!(device_.Peek(kSpaceCr, options_.address + 12) & kI2cMasterEnableBit)) {
    device_.protocol().Violation("I2C master gateway used while disabled");
    status_ = kI2cPhaseNack;
    return;
  }
  // The end phase is handled before the forced status, so a transaction can still be closed while
  // that fault is set.
  if (kind == kKindEnd) {
    End();
    return;
  }
  if (options_.forced_status) {
    status_ = options_.forced_status;
    return;
  }
  if (kind == kKindWrite)
    status_ = Write(address, count);
  else if (kind == kKindRead)
    status_ = Read(address, count);
  else {
    device_.protocol().Violation("I2C master command of unknown kind " + Hex32(value));
    status_ = kI2cPhaseNack;
  }
}

bool I2cMasterGateway::Address(uint8_t address, bool read) {
  if (!open_) {
    open_ = true;
    ++transactions_;
    // The count was raised just above, so repeat_transactions at 2 covers the first and second
    // transactions, and the third reaches the bus.
    repeating_ = transactions_ <= options_.repeat_transactions;
    if (repeating_) return false;
    reading_ = read;
    acked_ = bus_->Start(address, read);
    return acked_;
  }
  if (repeating_) return false;
  if (read != reading_) {
    reading_ = read;
    acked_ = bus_->Start(address, read);
  }
  // In an unchanged direction no new START is sent and the last answer stands, so after a refused
  // address the following phases fail without sending bytes.
  return acked_;
}

uint8_t I2cMasterGateway::Write(uint8_t address, int count) {
  if (!Address(address, false)) return repeating_ ? kI2cPhaseRepeat : kI2cPhaseNack;
  uint32_t data = device_.Peek(kSpaceCr, options_.address + 4);
  for (int i = 0; i < count; ++i)
    if (!bus_->Write(static_cast<uint8_t>(data >> (24 - 8 * i)))) return kI2cPhaseNack;
  return kI2cPhaseAck;
}

uint8_t I2cMasterGateway::Read(uint8_t address, int count) {
  if (!Address(address, true)) return repeating_ ? kI2cPhaseRepeat : kI2cPhaseNack;
  uint32_t data = 0;
  for (int i = 0; i < count; ++i) data |= uint32_t{bus_->Read()} << (24 - 8 * i);
  device_.Poke(kSpaceCr, options_.address + 4, data);
  return kI2cPhaseAck;
}

void I2cMasterGateway::End() {
  // A repeating transaction sent no START, so it gets no STOP.
  if (open_ && !repeating_) bus_->Stop();
  open_ = false;
  repeating_ = false;
  status_ = kI2cPhaseAck;
}

}  // namespace sim
