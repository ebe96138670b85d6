// Bit-copy helpers of the packet module, on top of the layout runtime's bit packing.

#include "packets/packets_common.h"

#include <cstdio>
#include <cstring>

#include "tools_layouts/lyx_to_c_utils.h"

namespace {

constexpr uint32_t kDwordBits = 32;

bool IsBitWidth(uint32_t width) {
  return width >= 1 && width <= kDwordBits;
}

}  // namespace

// The layout runtime moves 0 to 32 bits and cuts wider fields; these helpers refuse every
// width outside 1 to 32 instead.
extern "C" void push_to_buff(uint8_t *buff, uint32_t bit_address, uint32_t width, uint32_t value) {
  if (IsBitWidth(width)) {
    lyx2c_push_bits_to_buff(buff, bit_address, width, value);
  }
}

extern "C" uint32_t pop_from_buff(const uint8_t *buff, uint32_t bit_address, uint32_t width) {
  return IsBitWidth(width) ? lyx2c_pop_bits_from_buff(buff, bit_address, width) : 0;
}

extern "C" void push_to_buff_32(uint8_t *buff, uint32_t bit_address, uint32_t value) {
  lyx2c_push_integer_to_buff(buff, bit_address, sizeof value, value);
}

extern "C" uint32_t pop_from_buff_32(const uint8_t *buff, uint32_t bit_address) {
  return static_cast<uint32_t>(lyx2c_pop_integer_from_buff(buff, bit_address, sizeof(uint32_t)));
}

extern "C" void push_to_buff_64(uint8_t *buff, uint32_t bit_address, uint64_t value) {
  std::memcpy(buff + bit_address / 8, &value, sizeof value);
}

extern "C" uint64_t pop_from_buff_64(const uint8_t *buff, uint32_t bit_address) {
  uint64_t value = 0;
  std::memcpy(&value, buff + bit_address / 8, sizeof value);
  return value;
}

// The layout runtime's array rule, except that an element wider than a dword that is not a
// whole number of dwords is only reported here, where the runtime stops the program.
extern "C" uint32_t calc_array_field_offset(uint32_t start, uint32_t element_bits, uint32_t index,
                                            uint32_t parent_bits, int big_endian_array) {
  if (element_bits > kDwordBits && element_bits % kDwordBits != 0) {
    std::fputs("\n-W- Array field size is not 32 bit aligned.\n", stderr);
    return start + index * element_bits;
  }
  return lyx2c_calc_array_field_address(start, element_bits, static_cast<int>(index),
                                        parent_bits, big_endian_array);
}
