// The adapter's SMBus gateway over a simulated I2C bus, as CR-space word hooks.
#include "sim/smbus_gateway.h"

#include <cstdio>
#include <string>

#include "sim/device.h"

namespace sim {

namespace {

// Hooks two words of the device's CR space: a write to the first either sets the lock state or
// runs a whole bus transaction before the hook returns, and reads of the second report lock and
// busy. Data, set-up and NACK words stay plain CR words, which the code reads with Peek and
// changes with Poke. Busy is therefore just a countdown drained by status reads, not a sign of
// work in progress. Protocol mistakes are reported through the device, and of these a malformed
// command alone keeps the transaction off the bus.
constexpr uint32_t kStatusWord = 0x4;
constexpr uint32_t kData0 = 0x80;
constexpr uint32_t kData1 = 0x84;
constexpr uint32_t kData2 = 0x88;
constexpr uint32_t kNackWord = 0x108;
constexpr uint32_t kConfig = 0x310;
constexpr uint32_t kBaseCrPrimary = 0x324;

constexpr uint32_t kGoBit = 1u << 30;
constexpr uint32_t kLockBit = 1u << 31;
constexpr uint32_t kNackBit = 1u << 1;
constexpr uint32_t kFixed = 0x40000008;
constexpr uint32_t kWriteFlag = 1u << 28;
constexpr uint32_t kReadFlag = 1u << 19;
constexpr uint32_t kAddressField = 0x7Fu << 12;
constexpr uint32_t kWriteCountField = 0xFu << 21;
constexpr uint32_t kReadCountField = 0x3u << 4;

}  // namespace

SmbusGateway::SmbusGateway(Device &device, std::shared_ptr<I2cBus> bus, const SmbusGatewayOptions &options)
    : device_(device), bus_(std::move(bus)), options_(options), address_(options.base + options.selector * 0x800) {
  device_.Poke(kSpaceCr, address_ + kConfig, 0x80000000);
  device_.Poke(kSpaceCr, options_.base + kBaseCrPrimary, 0);
  device_.Poke(kSpaceCr, kSmbusBootRecord, kSmbusBootRecordSeed);
  device_.Poke(kSpaceCr, kSmbusGpioEnable1, kSmbusGpioEnable1Seed);
  device_.Poke(kSpaceCr, kSmbusGpioEnable0, kSmbusGpioEnable0Seed);
  AddressSpace &cr = device_.Space(kSpaceCr);
  // Both hooks capture this, so the gateway has to stay alive and in place for as long as the
  // device may call them.
  cr.HookWord(address_, nullptr, [this](uint32_t, uint32_t v, AccessorId) { Write(v); });
  cr.HookWord(
      address_ + kStatusWord, [this](uint32_t, AccessorId) { return StatusRead(); }, nullptr);
}

void SmbusGateway::Violation(const char *what, uint32_t value) {
  char text[96];
  std::snprintf(text, sizeof text, "SMBus %s (0x%08x)", what, value);
  device_.protocol().Violation(text);
}

uint32_t SmbusGateway::StatusRead() {
  uint32_t status = locked_ ? kLockBit : 0;
  if (busy_left_ != 0) {
    // With busy_reads at 2, two status reads show busy and the third is clear. A negative count is
    // never decremented, so it stays busy for ever.
    if (busy_left_ > 0) --busy_left_;
    status |= kGoBit;
  }
  return status;
}

void SmbusGateway::Write(uint32_t value) {
  if (!(value & kGoBit)) {
    bool take = (value & kLockBit) != 0;
    if (take) ++lock_takes_;
    if (!take && !locked_) Violation("lock released while free", value);
    locked_ = take;
    return;
  }
  commands_.push_back(value);
  busy_left_ = options_.busy_reads;
  if (!locked_) Violation("command without the lock", value);
  // Like the missing lock above, this is reported without stopping the command.
  if ((device_.Peek(kSpaceCr, address_ + kConfig) & 0x80000000) ||
      !(device_.Peek(kSpaceCr, options_.base + kBaseCrPrimary) & 0x80))
    Violation("command before the gateway was set up", value);
  uint32_t fields = kWriteFlag | kReadFlag | kAddressField | kWriteCountField | kReadCountField;
  uint32_t n = (value & kWriteCountField) >> 21;
  bool writes = value & kWriteFlag, reads = value & kReadFlag;
  // For example, 0x50448008 passes: a write of 2 bytes to secondary address 0x48. A read-only
  // command must leave the write count 0, and a write-only one the read count.
  if ((value & ~fields) != kFixed || (!writes && !reads) || (writes ? n < 1 || n > 8 : n != 0) ||
      (!reads && (value & kReadCountField))) {
    Violation("command outside its form", value);
    return;
  }
  Run(value);
}

void SmbusGateway::Run(uint32_t value) {
  uint8_t address = (value & kAddressField) >> 12;
  uint32_t data0 = device_.Peek(kSpaceCr, address_ + kData0);
  bool acked = true;
  if (value & kWriteFlag) {
    if (data0 >> 25 != address) Violation("data 0 names another secondary address", data0);
    uint32_t data1 = device_.Peek(kSpaceCr, address_ + kData1);
    uint32_t data2 = device_.Peek(kSpaceCr, address_ + kData2);
    const uint8_t bytes[8] = {static_cast<uint8_t>(data0 >> 16), static_cast<uint8_t>(data0 >> 8),
                              static_cast<uint8_t>(data0), static_cast<uint8_t>(data1 >> 24),
                              static_cast<uint8_t>(data1 >> 16), static_cast<uint8_t>(data1 >> 8),
                              static_cast<uint8_t>(data1), static_cast<uint8_t>(data2 >> 24)};
    uint32_t n = (value >> 21) & 0xF;
    acked = bus_->Start(address, false);
    // The first byte not acknowledged ends the loop and also skips the read phase below.
    for (uint32_t i = 0; i < n && acked; ++i) acked = bus_->Write(bytes[i]);
  }
  if (acked && (value & kReadFlag)) {
    uint32_t r = ((value >> 4) & 3) + 1;
    acked = bus_->Start(address, true);
    uint32_t received = 0;
    // Bytes fill the word from the top: 0x12 then 0x34 gives 0x12340000. Without an acknowledged
    // start, data 0 keeps its old contents.
    for (uint32_t i = 0; i < r && acked; ++i) received |= uint32_t{bus_->Read()} << (24 - 8 * i);
    if (acked) device_.Poke(kSpaceCr, address_ + kData0, received);
  }
  bus_->Stop();
  if (!acked) device_.Poke(kSpaceCr, address_ + kNackWord, device_.Peek(kSpaceCr, address_ + kNackWord) | kNackBit);
}

}  // namespace sim
