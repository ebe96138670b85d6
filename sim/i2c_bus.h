// A simulated I2C bus: targets attached by 7-bit address, driven by a master through START,
// byte writes and reads and STOP, with a recorder of everything that happened on the wire.
//
//   sim::I2cBus bus;
//   bus.Attach(0x50, std::make_shared<sim::I2cEeprom>());
//   if (bus.Start(0x50, false)) { bus.Write(0x10); }   // address pointer 0x10
//   bus.Start(0x50, true);                             // repeated START
//   uint8_t b = bus.Read();
//   bus.Stop();
//
// A START to an address where nothing is attached is answered with NACK; the bytes that
// follow it until the next START or STOP reach nobody.
#ifndef BRENMOOR_SIM_I2C_BUS_H
#define BRENMOOR_SIM_I2C_BUS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace sim {

// One target on the bus. Each START addressed to it (plain or repeated) says whether the
// master reads or writes; the target keeps its own offset pointer between transfers.
class I2cTarget {
 public:
  virtual ~I2cTarget() = default;
  virtual void Start(bool read) { (void)read; }
  // A byte written by the master; false answers it with NACK.
  virtual bool Write(uint8_t byte) = 0;
  // The next byte the target sends.
  virtual uint8_t Read() = 0;
  virtual void Stop() {}
};

// What the recorder saw, in order.
struct I2cEvent {
  enum class Kind {
    kStart,  // START or repeated START with the address and direction
    kStop,
    kWrite,  // a byte written by the master
    kRead,   // a byte sent by the target
    kNack,   // the address or a written byte was not acknowledged
  };
  Kind kind;
  uint8_t address = 0;
  bool read = false;
  uint8_t byte = 0;
};

class I2cBus {
 public:
  void Attach(uint8_t address, std::shared_ptr<I2cTarget> target);
  void Detach(uint8_t address);
  bool Attached(uint8_t address) const { return targets_.count(address) != 0; }

  // START (or repeated START) to `address`: true when a target acknowledged it.
  bool Start(uint8_t address, bool read);
  // A byte to the addressed target: true when acknowledged.
  bool Write(uint8_t byte);
  // A byte from the addressed target (0xFF, the idle bus, when none is addressed).
  uint8_t Read();
  void Stop();

  const std::vector<I2cEvent> &Events() const { return events_; }
  void ClearEvents() { events_.clear(); }
  // The bytes written by the master since the last clear, in order.
  std::vector<uint8_t> WrittenBytes() const;
  // The START events since the last clear.
  std::vector<I2cEvent> Starts() const;

 private:
  std::map<uint8_t, std::shared_ptr<I2cTarget>> targets_;
  std::shared_ptr<I2cTarget> current_;
  std::vector<I2cEvent> events_;
};

}  // namespace sim

#endif
