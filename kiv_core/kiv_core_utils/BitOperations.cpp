#include "kiv_core/kiv_core_utils/BitOperations.h"

#include <cstring>

namespace kiv_core {

namespace {

uint32_t LowMask(unsigned count) {
  return count >= 32 ? 0xFFFFFFFFu : ((1u << count) - 1u);
}

}  // namespace

bool BitOperations::CheckOverFlow(int offset, int count) {
  if (offset < 0 || count < 0) return true;
  return static_cast<int64_t>(offset) + count > 32;
}

int BitOperations::GetNSetBits(int count) {
  if (count < 0 || count > 32) return 0;
  return static_cast<int>(LowMask(static_cast<unsigned>(count)));
}

int BitOperations::GetNSetBitsStartingAtOffset(int offset, int count) {
  if (CheckOverFlow(offset, count) || offset >= 32) return 0;
  return static_cast<int>(LowMask(static_cast<unsigned>(count)) << offset);
}

int BitOperations::ExtractNBits(int value, int offset, int count) {
  if (CheckOverFlow(offset, count)) return -1;
  if (count == 0) return 0;
  uint32_t word = static_cast<uint32_t>(value);
  return static_cast<int>((word >> offset) & LowMask(static_cast<unsigned>(count)));
}

int BitOperations::MergeSecondIntoFirst(int first, int second, int offset, int count) {
  if (CheckOverFlow(offset, count)) return -1;
  if (count == 0) return first;
  uint32_t mask = LowMask(static_cast<unsigned>(count)) << offset;
  uint32_t merged = (static_cast<uint32_t>(first) & ~mask) |
                    ((static_cast<uint32_t>(second) << offset) & mask);
  return static_cast<int>(merged);
}

void BitOperations::PushToBuffer(unsigned char *buffer, unsigned bit_offset, unsigned count,
                                 unsigned value) {
  if (!buffer || count == 0 || count > 32) return;
  unsigned byte = bit_offset / 8;
  unsigned position = bit_offset % 8;
  unsigned left = count;
  while (left > 0) {
    unsigned chunk = left < 8 - position ? left : 8 - position;
    unsigned shift = 8 - position - chunk;
    uint32_t bits = (static_cast<uint64_t>(value) >> (left - chunk)) & LowMask(chunk);
    unsigned char mask = static_cast<unsigned char>(LowMask(chunk) << shift);
    buffer[byte] = static_cast<unsigned char>((buffer[byte] & ~mask) | ((bits << shift) & mask));
    left -= chunk;
    ++byte;
    position = 0;
  }
}

uint32_t BitOperations::PopFromBuffer(const unsigned char *buffer, unsigned bit_offset,
                                      unsigned count) {
  if (!buffer || count == 0 || count > 32) return 0;
  unsigned byte = bit_offset / 8;
  unsigned position = bit_offset % 8;
  unsigned left = count;
  uint64_t result = 0;
  while (left > 0) {
    unsigned chunk = left < 8 - position ? left : 8 - position;
    unsigned shift = 8 - position - chunk;
    result = (result << chunk) | ((buffer[byte] >> shift) & LowMask(chunk));
    left -= chunk;
    ++byte;
    position = 0;
  }
  return static_cast<uint32_t>(result);
}

void BitOperations::PushToBuffer64(unsigned char *buffer, unsigned bit_offset,
                                   unsigned long value) {
  if (!buffer) return;
  uint64_t word = value;
  memcpy(buffer + bit_offset / 8, &word, sizeof word);
}

uint64_t BitOperations::PopFromBuffer64(unsigned char *buffer, unsigned bit_offset) {
  if (!buffer) return 0;
  uint64_t word = 0;
  memcpy(&word, buffer + bit_offset / 8, sizeof word);
  return word;
}

}  // namespace kiv_core
