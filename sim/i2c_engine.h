// The adapter's PCIe-to-I2C engine over a simulated I2C bus, as word hooks on a Device's CR
// space. The host drives the bus one byte at a time:
//   0xF01AC  control word (plain; bit 22 also enables the I2C master gateway at 0xF01A0,
//            which must be off while the engine moves bytes);
//   0xF01E0  enable (plain; bit 31 must be set while the engine moves bytes);
//   0xF01E8  configuration (plain);
//   0xF01EC  status: bits 21-23 the bit counter (7 once a byte has gone through), bit 11
//            the bus is free (no transaction open), other bits as written;
//   0xF01F0  command, read: bit 0 busy; written with one of the words below;
//   0xF01F4  data: the byte to send (written); read: the last byte received, bit 8 set when
//            the last byte sent was not acknowledged;
//   0xF0260  transfer status: bit 24 done, bit 22 acknowledged;
//   0xF0264  receive status: 0x10000 while receiving; after each receive command, busy for
//            a number of reads that walk through the bits of 0x1670000 (16, 17, 18, 21, 22,
//            24, then again), one bit per read; until a read finds it clear, the data
//            register gives a byte that was not received.
// Commands: 0x60500000 START (repeated when a transaction is open) with the data byte as
// the address byte; 0x60400000 and 0x60480000 send the data byte; 0x50400000 and
// 0x50480000 receive a byte; 0x44400000 and 0x42400000 acknowledge or end the reception;
// 0x00080000 STOP; 0x40800000 then 0 close (a transaction still open gets its STOP). Any
// other word is a protocol violation. Fault: busy for a number of polls after each byte
// command (or for ever).
#ifndef BRENMOOR_SIM_I2C_ENGINE_H
#define BRENMOOR_SIM_I2C_ENGINE_H

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/i2c_bus.h"

namespace sim {

class Device;

constexpr uint32_t kEngineControl = 0xF01AC;
constexpr uint32_t kEngineControlBit = 1u << 22;

struct I2cEngineOptions {
  int busy_reads = 0;          // polls that find each byte command busy; -1: for ever
  int receive_busy_reads = 0;  // reads of the receive status that find each receive busy
};

class I2cEngine {
 public:
  I2cEngine(Device &device, std::shared_ptr<I2cBus> bus, const I2cEngineOptions &options = {});

  I2cEngineOptions &options() { return options_; }
  bool in_transaction() const { return open_; }
  // The command words written so far.
  const std::vector<uint32_t> &commands() const { return commands_; }

 private:
  void Command(uint32_t value);
  bool Busy();
  uint32_t StatusRead();
  uint32_t ReceiveStatusRead();
  uint32_t DataRead();

  Device &device_;
  std::shared_ptr<I2cBus> bus_;
  I2cEngineOptions options_;
  std::vector<uint32_t> commands_;
  uint32_t status_ = 0;
  uint32_t tx_ = 0;
  uint8_t rx_ = 0;
  bool acked_ = true;
  bool open_ = false;
  bool reading_ = false;
  int busy_left_ = 0;
  int receive_busy_left_ = 0;
  int receive_busy_shown_ = 0;
  bool receiving_ = false;
};

}  // namespace sim

#endif
