// The simulated I2C bus's recorder as short texts, so a test can compare the wire with one
// expected list: "S50w" / "S50r" a START (or repeated START) to 0x50 for writing or reading,
// "w12" a byte written by the master, "r41" a byte sent by the target, "N" a NACK, "P" a
// STOP.
#ifndef BRENMOOR_TESTS_WYRCR_I2C_WIRE_H
#define BRENMOOR_TESTS_WYRCR_I2C_WIRE_H

#include <stdio.h>

#include <string>
#include <vector>

#include "sim/i2c_bus.h"

namespace i2c_test {

inline std::vector<std::string> Wire(const sim::I2cBus &bus) {
  std::vector<std::string> out;
  char text[16];
  for (const sim::I2cEvent &e : bus.Events()) {
    switch (e.kind) {
      case sim::I2cEvent::Kind::kStart:
        snprintf(text, sizeof text, "S%02x%c", e.address, e.read ? 'r' : 'w');
        break;
      case sim::I2cEvent::Kind::kWrite:
        snprintf(text, sizeof text, "w%02x", e.byte);
        break;
      case sim::I2cEvent::Kind::kRead:
        snprintf(text, sizeof text, "r%02x", e.byte);
        break;
      case sim::I2cEvent::Kind::kNack:
        snprintf(text, sizeof text, "N");
        break;
      case sim::I2cEvent::Kind::kStop:
        snprintf(text, sizeof text, "P");
        break;
    }
    out.push_back(text);
  }
  return out;
}

}  // namespace i2c_test

#endif
