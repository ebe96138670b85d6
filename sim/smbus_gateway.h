// The adapter's SMBus gateway over a simulated I2C bus, as word hooks on a Device's CR space
// at S = base + selector x 0x800:
//   S          command: 0x40000008 with bit 28 (write n bytes, n in bits 21-24) and/or
//              bit 19 (read r bytes, r - 1 in bits 4-5), the secondary address in bits
//              12-18; a word without bit 30 is a lock write (bit 31 takes the lock);
//   S + 4      status: bit 31 the lock, bit 30 busy;
//   S + 0x80   data 0 (secondary address in bits 25-31, bus bytes 0-2; received bytes 0-3
//              from bits 24-31 down), S + 0x84 data 1 (bytes 3-6), S + 0x88 data 2 (byte 7);
//   S + 0x108  bit 1: sticky NACK, set by a transaction that was not acknowledged and kept
//              until the host clears it.
// Set-up words the host must fix before the first command (seeded wrong): S + 0x310 bit 31
// (must be clear), base + 0x324 bit 7 (must be set); the boot record 0xF0208 (bit 23 set)
// and the GPIO functional-enable words 0xF2028 and 0xF202C are plain seeded words. A
// command without the lock, before the set-up, or with bits outside its form is a protocol
// violation. Fault: busy for a number of status reads after each command (or for ever).
#ifndef BRENMOOR_SIM_SMBUS_GATEWAY_H
#define BRENMOOR_SIM_SMBUS_GATEWAY_H

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/i2c_bus.h"

namespace sim {

class Device;

constexpr uint32_t kSmbusBootRecord = 0xF0208;
constexpr uint32_t kSmbusGpioEnable1 = 0xF2028;
constexpr uint32_t kSmbusGpioEnable0 = 0xF202C;
constexpr uint32_t kSmbusBootRecordSeed = 0x00800001;
constexpr uint32_t kSmbusGpioEnable1Seed = 0x12345678;
constexpr uint32_t kSmbusGpioEnable0Seed = 0x9ABCDEF0;

struct SmbusGatewayOptions {
  uint32_t base = 0xF4200;
  uint32_t selector = 0;
  int busy_reads = 0;  // status reads that find each command busy; -1: for ever
};

class SmbusGateway {
 public:
  SmbusGateway(Device &device, std::shared_ptr<I2cBus> bus, const SmbusGatewayOptions &options = {});

  uint32_t address() const { return address_; }
  SmbusGatewayOptions &options() { return options_; }
  bool locked() const { return locked_; }
  int lock_takes() const { return lock_takes_; }
  // The command words run so far.
  const std::vector<uint32_t> &commands() const { return commands_; }

 private:
  uint32_t StatusRead();
  void Write(uint32_t value);
  void Run(uint32_t value);
  void Violation(const char *what, uint32_t value);

  Device &device_;
  std::shared_ptr<I2cBus> bus_;
  SmbusGatewayOptions options_;
  uint32_t address_;
  bool locked_ = false;
  int lock_takes_ = 0;
  int busy_left_ = 0;
  std::vector<uint32_t> commands_;
};

}  // namespace sim

#endif
