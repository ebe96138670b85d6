// Bit fields in 32-bit words (bit 0 = least significant bit) and in byte buffers (bit 0 =
// most significant bit of byte 0). Fields that do not fit are refused, never shifted out
// of range.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_BITOPERATIONS_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_BITOPERATIONS_H

#include <cstdint>

namespace kiv_core {

class BitOperations {
 public:
  // True when the field [offset, offset + count) does not lie within bits 0 to 31
  // (negative offsets and counts included).
  static bool CheckOverFlow(int offset, int count);
  // The count lowest bits set; count 32 gives every bit, counts outside 0..32 give 0.
  static int GetNSetBits(int count);
  // The mask of count bits at offset; 0 for a field outside the word.
  static int GetNSetBitsStartingAtOffset(int offset, int count);
  // The field's value, or -1 for a field outside the word.
  static int ExtractNBits(int value, int offset, int count);
  // `first` with the field replaced by the low bits of `second`, or -1 for a field outside
  // the word.
  static int MergeSecondIntoFirst(int first, int second, int offset, int count);

  // MSB-first fields of 1 to 32 bits; other counts move nothing (Pop gives 0).
  static void PushToBuffer(unsigned char *buffer, unsigned bit_offset, unsigned count,
                           unsigned value);
  static uint32_t PopFromBuffer(const unsigned char *buffer, unsigned bit_offset, unsigned count);
  // Eight bytes in host byte order at byte bit_offset / 8.
  static void PushToBuffer64(unsigned char *buffer, unsigned bit_offset, unsigned long value);
  static uint64_t PopFromBuffer64(unsigned char *buffer, unsigned bit_offset);
};

}  // namespace kiv_core

#endif
