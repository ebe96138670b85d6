// The adapter's I2C master gateway over a simulated I2C bus, as word hooks on a Device's CR
// space at a gateway address G:
//   G       command (written: bits 0-6 the secondary address, bits 22-23 the byte count
//           minus 1, bits 29-31 the phase: 2 write, 1 read, 3 end) and status (read: bits
//           29-31 nonzero while busy, then bits 16-18 the phase status);
//   G + 4   data, the phase's bytes from bits 24-31 down;
//   G + 12  enable word (bit 22 must be set for the gateway to run a phase).
// A phase answers 7 when every byte was acknowledged and 5 when the address or a byte was
// not; the first phase of a transaction sends the START, a change of direction a repeated
// START, and the end phase the STOP. While busy the status word shows only the running
// command's own kind bits (bit 30 for a write, bit 29 for a read, both for the end), or the
// bits a test names, so a poll that misses any of bits 29-31 shows. Faults: busy for a
// number of status reads after each command (or for ever), status 6 for every phase of the
// first k transactions (nothing reaches the bus then), or one status for every phase.
#ifndef BRENMOOR_SIM_I2C_MASTER_GATEWAY_H
#define BRENMOOR_SIM_I2C_MASTER_GATEWAY_H

#include <cstdint>
#include <memory>

#include "sim/i2c_bus.h"

namespace sim {

class Device;

constexpr uint32_t kI2cMasterEnableBit = 1u << 22;
constexpr uint8_t kI2cPhaseAck = 7;
constexpr uint8_t kI2cPhaseRepeat = 6;
constexpr uint8_t kI2cPhaseNack = 5;

struct I2cMasterGatewayOptions {
  uint32_t address = 0xF0180;
  int busy_reads = 0;           // status reads that find each command busy; -1: for ever
  uint32_t busy_bits = 0;       // shown while busy instead of the command's kind bits
  int repeat_transactions = 0;  // the first k transactions answer status 6
  uint8_t forced_status = 0;    // nonzero: every phase answers it, nothing reaches the bus
};

class I2cMasterGateway {
 public:
  I2cMasterGateway(Device &device, std::shared_ptr<I2cBus> bus, const I2cMasterGatewayOptions &options = {});

  I2cMasterGatewayOptions &options() { return options_; }
  int transactions() const { return transactions_; }
  int phases() const { return phases_; }
  bool in_transaction() const { return open_; }

 private:
  uint32_t StatusRead();
  void CommandWrite(uint32_t value);
  uint8_t Write(uint8_t address, int count);
  uint8_t Read(uint8_t address, int count);
  void End();
  // Opens the transaction (or turns its direction): false when this transaction is the
  // repeated kind or its address was not acknowledged.
  bool Address(uint8_t address, bool read);

  Device &device_;
  std::shared_ptr<I2cBus> bus_;
  I2cMasterGatewayOptions options_;
  uint32_t last_command_ = 0;
  int busy_left_ = 0;
  uint8_t status_ = kI2cPhaseAck;
  bool open_ = false;
  bool reading_ = false;
  bool repeating_ = false;
  bool acked_ = false;
  int transactions_ = 0;
  int phases_ = 0;
};

}  // namespace sim

#endif
