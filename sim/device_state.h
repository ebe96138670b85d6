// The whole mutable state of a simulated adapter as one byte string: the plain words of
// every address space, the ICMD engine, the tools HCR, the protocol violations seen so far, the Zva
// firmware's limits, groups and partitions, and the memory of the I2C bus device. Several
// processes that each hold their own copy of the same adapter share its state this way
// (the simulated-adapter server keeps it in memory that every connection maps).
#ifndef BRENMOOR_SIM_DEVICE_STATE_H
#define BRENMOOR_SIM_DEVICE_STATE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/device.h"
#include "sim/zva_model.h"

namespace sim {

// A memory behind one 7-bit I2C address: 256 bytes addressed by a one-byte offset.
struct I2cMemory {
  uint8_t secondary = 0x50;
  std::array<uint8_t, 256> bytes{};
};

// The parts of one adapter that the state covers.
struct AdapterParts {
  Device &device;
  ZvaModel &zva;
  I2cMemory &i2c;
};

// At most this many protocol violations are kept (the first ones).
constexpr size_t kKeptViolations = 64;

std::vector<uint8_t> SaveAdapterState(const AdapterParts &parts);
// False, with nothing changed, when `state` is not a whole saved state.
bool RestoreAdapterState(const uint8_t *state, size_t size, const AdapterParts &parts);

}  // namespace sim

#endif
