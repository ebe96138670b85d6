// Targets for the simulated I2C bus:
// - I2cWordTarget: the register interface of the adapter's I2C port. After a START for
//   writing, the first `offset_bytes` bytes set the offset pointer (most significant
//   first); further bytes are data, stored as 32-bit words, most significant byte first.
//   Reads send the bytes of the words from the pointer on. The pointer advances with every
//   data byte and stays between transfers, so a read without offset bytes goes on from it.
// - I2cCrTarget (usually at 0x48): such a target over the CR space of a sim::Device.
// - I2cIdTarget (the secure-debug address 0x47): answers the hardware-id word with scripted
//   ids, one per read of the word (the last one repeats); every other word reads 0.
// - I2cEeprom (usually at 0x50): 256 bytes behind a one-byte pointer that wraps.
#ifndef BRENMOOR_SIM_I2C_TARGETS_H
#define BRENMOOR_SIM_I2C_TARGETS_H

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "sim/i2c_bus.h"
#include "sim/journal.h"

namespace sim {

class Device;

class I2cWordTarget : public I2cTarget {
 public:
  explicit I2cWordTarget(int offset_bytes = 4) : offset_bytes_(offset_bytes) {}
  void Start(bool read) override;
  bool Write(uint8_t byte) override;
  uint8_t Read() override;

  uint32_t pointer() const { return pointer_; }

 protected:
  // One aligned word; false refuses it (a write is then answered with NACK).
  virtual bool ReadWord(uint32_t address, uint32_t *value) = 0;
  virtual bool WriteWord(uint32_t address, uint32_t value) = 0;

 private:
  int offset_bytes_;
  int offset_seen_ = 0;
  uint32_t pointer_ = 0;
  std::vector<uint8_t> pending_;  // data bytes of the word being written
  bool cached_ = false;           // word_ holds the word at pointer_ & ~3
  uint32_t word_ = 0;
};

class I2cCrTarget : public I2cWordTarget {
 public:
  explicit I2cCrTarget(std::shared_ptr<Device> device, int offset_bytes = 4);
  AccessorId accessor() const { return who_; }

 protected:
  bool ReadWord(uint32_t address, uint32_t *value) override;
  bool WriteWord(uint32_t address, uint32_t value) override;

 private:
  std::shared_ptr<Device> device_;
  AccessorId who_;
};

class I2cIdTarget : public I2cWordTarget {
 public:
  // The id words the hardware-id address answers, in order; the last one repeats.
  explicit I2cIdTarget(std::vector<uint32_t> ids) : ids_(ids.begin(), ids.end()) {}
  int id_reads() const { return id_reads_; }

 protected:
  bool ReadWord(uint32_t address, uint32_t *value) override;
  bool WriteWord(uint32_t, uint32_t) override { return true; }

 private:
  std::deque<uint32_t> ids_;
  int id_reads_ = 0;
};

class I2cEeprom : public I2cTarget {
 public:
  I2cEeprom() : bytes_(256, 0) {}
  void Start(bool read) override;
  bool Write(uint8_t byte) override;
  uint8_t Read() override;
  std::vector<uint8_t> &bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t pointer_ = 0;
  bool pointer_set_ = false;
};

}  // namespace sim

#endif
