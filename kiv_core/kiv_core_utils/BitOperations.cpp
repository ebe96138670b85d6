/*
 * Builds masks and moves bit fields within 32-bit words and byte buffers. The word functions check
 * offset and count first and answer a bad range with 0 or -1. The buffer functions refuse null but
 * cannot know the buffer's length, so the caller must make sure the field lies inside it.
 */
#include "kiv_core/kiv_core_utils/BitOperations.h"

#include <cstring>

#include "tools_layouts/lyx_to_c_utils.h"

namespace kiv_core {

namespace {

uint32_t LowMask(unsigned count) {
  // Shifting a 32-bit value by 32 is undefined, so the full mask is given directly. A count of 5
  // gives 0x1F.
  return count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
}

}  // namespace

bool BitOperations::CheckOverFlow(int offset, int count) {
  if (offset < 0 || count < 0) return true;
  // Adding in 64 bits keeps two large ints from overflowing.
  return static_cast<int64_t>(offset) + count > 32;
}

int BitOperations::GetNSetBits(int count) {
  if (count < 0 || count > 32) return 0;
  return static_cast<int>(LowMask(static_cast<unsigned>(count)));
}

int BitOperations::GetNSetBitsStartingAtOffset(int offset, int count) {
  // Offset 32 with count 0 passes the range check, but a shift by 32 is undefined. Offset 4 with
  // count 8 gives 0xFF0.
  if (CheckOverFlow(offset, count) || offset >= 32) return 0;
  return static_cast<int>(LowMask(static_cast<unsigned>(count)) << offset);
}

int BitOperations::ExtractNBits(int value, int offset, int count) {
  if (CheckOverFlow(offset, count)) return -1;
  if (count == 0) return 0;
  // Unsigned, so the right shift brings in zeros: 0xABCD at offset 4, count 8, gives 0xBC.
  uint32_t word = static_cast<uint32_t>(value);
  return static_cast<int>((word >> offset) & LowMask(static_cast<unsigned>(count)));
}

int BitOperations::MergeSecondIntoFirst(int first, int second, int offset, int count) {
  if (CheckOverFlow(offset, count)) return -1;
  if (count == 0) return first;
  // The mask also cuts surplus bits of `second`. Merging 0x5 into 0xFFFF at offset 4, count 8,
  // gives 0xF05F.
  uint32_t mask = LowMask(static_cast<unsigned>(count)) << offset;
  uint32_t merged = (static_cast<uint32_t>(first) & ~mask) |
                    ((static_cast<uint32_t>(second) << offset) & mask);
  return static_cast<int>(merged);
}

// The fields travel through the layout runtime's bit packing, which would also move 0 bits
// and cut wider fields; counts outside 1 to 32 are refused here first.
void BitOperations::PushToBuffer(unsigned char *buffer, unsigned bit_offset, unsigned count,
                                 unsigned value) {
  if (!buffer || count == 0 || count > 32) return;
  lyx2c_push_bits_to_buff(buffer, bit_offset, count, value);
}

uint32_t BitOperations::PopFromBuffer(const unsigned char *buffer, unsigned bit_offset,
                                      unsigned count) {
  if (!buffer || count == 0 || count > 32) return 0;
  return lyx2c_pop_bits_from_buff(buffer, bit_offset, count);
}

void BitOperations::PushToBuffer64(unsigned char *buffer, unsigned bit_offset,
                                   unsigned long value) {
  if (!buffer) return;
  uint64_t word = value;
  // The copy starts at a whole byte (offset 64 is byte 8), uses host byte order and needs no
  // alignment.
  memcpy(buffer + bit_offset / 8, &word, sizeof word);
}

uint64_t BitOperations::PopFromBuffer64(unsigned char *buffer, unsigned bit_offset) {
  if (!buffer) return 0;
  uint64_t word = 0;
  memcpy(&word, buffer + bit_offset / 8, sizeof word);
  return word;
}

}  // namespace kiv_core
