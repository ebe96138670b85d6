// The adapter's PCIe-to-I2C engine over a simulated I2C bus, as CR-space word hooks.
#include "sim/i2c_engine.h"

#include <cstdio>

#include "sim/device.h"

namespace sim {

namespace {

// Acts as a byte-at-a-time I2C master behind hooked CR-space words. The host loads the data word,
// writes a command and polls. Command performs the bus transfer at once, and the busy counts
// merely make later register reads pretend that it is still running. The hooks capture this
// object, so it has to stay alive as long as they can be called.
constexpr uint32_t kEnable = 0xF01E0;
constexpr uint32_t kStatus = 0xF01EC;
constexpr uint32_t kCommand = 0xF01F0;
constexpr uint32_t kData = 0xF01F4;
constexpr uint32_t kTransferStatus = 0xF0260;
constexpr uint32_t kReceiveStatus = 0xF0264;

constexpr uint32_t kCounterBits = 7u << 21;
constexpr uint32_t kBusFree = 1u << 11;

enum : uint32_t {
  kStartSend = 0x60500000,
  kSend = 0x60400000,
  kSendLast = 0x60480000,
  kReceive = 0x50400000,
  kReceiveLast = 0x50480000,
  kAck = 0x44400000,
  kNackLast = 0x42400000,
  kStop = 0x00080000,
  kClose = 0x40800000,
  kCloseEnd = 0,
};

}  // namespace

I2cEngine::I2cEngine(Device &device, std::shared_ptr<I2cBus> bus, const I2cEngineOptions &options)
    : device_(device), bus_(std::move(bus)), options_(options) {
  AddressSpace &cr = device_.Space(kSpaceCr);
  cr.HookWord(
      kCommand, [this](uint32_t, AccessorId) { return Busy() ? 1u : 0u; },
      [this](uint32_t, uint32_t v, AccessorId) { Command(v); });
  // The counter and bus-free bits are dropped from what the host writes because StatusRead works
  // them out afresh.
  cr.HookWord(
      kStatus, [this](uint32_t, AccessorId) { return StatusRead(); },
      [this](uint32_t, uint32_t v, AccessorId) { status_ = v & ~(kCounterBits | kBusFree); });
  cr.HookWord(
      kData, [this](uint32_t, AccessorId) { return DataRead(); }, [this](uint32_t, uint32_t v, AccessorId) { tx_ = v; });
  cr.HookWord(
      kTransferStatus,
      [this](uint32_t, AccessorId) { return Busy() ? 0u : (1u << 24) | (acked_ ? 1u << 22 : 0u); }, nullptr);
  cr.HookWord(
      kReceiveStatus, [this](uint32_t, AccessorId) { return ReceiveStatusRead(); }, nullptr);
}

uint32_t I2cEngine::ReceiveStatusRead() {
  static constexpr int kBusyBits[] = {16, 17, 18, 21, 22, 24};
  if (receive_busy_left_ > 0) {
    --receive_busy_left_;
    // With receive_busy_reads at 7, successive reads show bits 16, 17, 18, 21, 22, 24 and 16
    // again; the eighth finds the wait over and releases the received byte.
    return 1u << kBusyBits[receive_busy_shown_++ % 6];
  }
  receiving_ = false;
  return Busy() ? 0x10000u : 0u;
}

// Inverting the byte changes every bit of it, 0x3C reading as 0xC3, so a host that skips the
// receive poll cannot get the right value by luck.
uint32_t I2cEngine::DataRead() {
  // Until a read of the receive status has found it clear, the data register does not hold
  // the received byte yet.
  uint32_t byte = receiving_ ? static_cast<uint8_t>(~rx_) : rx_;
  return byte | (acked_ ? 0u : 0x100u);
}

// One count serves the command, status, transfer status and receive status words, so a poll of one
// uses up a busy read for the others. A count of 2 gives two busy answers, then idle; a negative
// count is not decremented and stays busy.
bool I2cEngine::Busy() {
  if (busy_left_ == 0) return false;
  if (busy_left_ > 0) --busy_left_;
  return true;
}

uint32_t I2cEngine::StatusRead() {
  uint32_t value = status_ | (open_ ? 0 : kBusFree);
  return Busy() ? value : value | kCounterBits;
}

void I2cEngine::Command(uint32_t value) {
  commands_.push_back(value);
  // Acknowledge, STOP and close words are left out, so they neither check the enable word nor
  // restart the busy count.
  bool moves_bytes = value == kStartSend || value == kSend || value == kSendLast || value == kReceive ||
                     value == kReceiveLast;
  if (moves_bytes) {
    if (!(device_.Peek(kSpaceCr, kEnable) & (1u << 31)))
      device_.protocol().Violation("PCIe-to-I2C engine used while not enabled");
    if (device_.Peek(kSpaceCr, kEngineControl) & kEngineControlBit)
      device_.protocol().Violation("PCIe-to-I2C engine used while the I2C master gateway is on");
    busy_left_ = options_.busy_reads;
  }
  switch (value) {
    case kStartSend:
      // The data word holds the address byte: 0xA1 has bit 0 set for a read and gives address 0x50
      // after the shift.
      reading_ = tx_ & 1;
      open_ = true;
      acked_ = bus_->Start(static_cast<uint8_t>((tx_ & 0xFF) >> 1), reading_);
      break;
    case kSend:
    case kSendLast:
      if (!open_ || reading_) device_.protocol().Violation("PCIe-to-I2C engine sends outside a write");
      acked_ = bus_->Write(static_cast<uint8_t>(tx_));
      break;
    case kReceive:
    case kReceiveLast:
      if (!open_ || !reading_) device_.protocol().Violation("PCIe-to-I2C engine receives outside a read");
      rx_ = bus_->Read();
      acked_ = true;
      receive_busy_left_ = options_.receive_busy_reads;
      receive_busy_shown_ = 0;
      receiving_ = receive_busy_left_ > 0;
      break;
    case kAck:
    case kNackLast:
      acked_ = true;
      break;
    case kStop:
    case kClose:
      // Clearing open_ afterwards means that STOP followed by close puts a single STOP on the bus.
      if (open_) bus_->Stop();
      open_ = false;
      break;
    case kCloseEnd:
      break;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "PCIe-to-I2C engine command 0x%08x", value);
      device_.protocol().Violation(text);
    }
  }
}

}  // namespace sim
