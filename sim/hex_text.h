// A 32-bit value as the simulator's messages and replies show it: "0x" and eight hex digits.
#ifndef BRENMOOR_SIM_HEX_TEXT_H
#define BRENMOOR_SIM_HEX_TEXT_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace sim {

inline std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08x", value);
  return text;
}

}  // namespace sim

#endif  // BRENMOOR_SIM_HEX_TEXT_H
