// Bit-copy helpers of the packet module.

#include "wyrcr/packets_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t kDwordBits = 32;

bool IsBitWidth(uint32_t width)
{
    return width >= 1 && width <= kDwordBits;
}

}  // namespace

extern "C" void push_to_buff(uint8_t* buff, uint32_t bit_address, uint32_t width, uint32_t value)
{
    if (!IsBitWidth(width)) {
        return;
    }
    uint32_t byte = bit_address / 8;
    uint32_t offset = bit_address % 8;  // from the byte's most significant bit
    uint32_t left = width;              // bits of value still to write, from its top
    while (left > 0) {
        const uint32_t n = std::min(8 - offset, left);
        const uint32_t shift = 8 - offset - n;  // where the chunk ends, from the byte's lsb
        const uint32_t chunk_mask = (1u << n) - 1;
        const uint32_t chunk = (value >> (left - n)) & chunk_mask;
        buff[byte] = static_cast<uint8_t>((buff[byte] & ~(chunk_mask << shift)) | (chunk << shift));
        left -= n;
        offset = 0;
        ++byte;
    }
}

extern "C" uint32_t pop_from_buff(const uint8_t* buff, uint32_t bit_address, uint32_t width)
{
    if (!IsBitWidth(width)) {
        return 0;
    }
    uint32_t byte = bit_address / 8;
    uint32_t offset = bit_address % 8;
    uint32_t left = width;
    uint32_t value = 0;
    while (left > 0) {
        const uint32_t n = std::min(8 - offset, left);
        const uint32_t shift = 8 - offset - n;
        const uint32_t chunk = (static_cast<uint32_t>(buff[byte]) >> shift) & ((1u << n) - 1);
        value = (value << n) | chunk;
        left -= n;
        offset = 0;
        ++byte;
    }
    return value;
}

extern "C" void push_to_buff_32(uint8_t* buff, uint32_t bit_address, uint32_t value)
{
    uint8_t* out = buff + bit_address / 8;
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

extern "C" uint32_t pop_from_buff_32(const uint8_t* buff, uint32_t bit_address)
{
    const uint8_t* in = buff + bit_address / 8;
    return (static_cast<uint32_t>(in[0]) << 24) | (static_cast<uint32_t>(in[1]) << 16) |
           (static_cast<uint32_t>(in[2]) << 8) | static_cast<uint32_t>(in[3]);
}

extern "C" void push_to_buff_64(uint8_t* buff, uint32_t bit_address, uint64_t value)
{
    std::memcpy(buff + bit_address / 8, &value, sizeof value);
}

extern "C" uint64_t pop_from_buff_64(const uint8_t* buff, uint32_t bit_address)
{
    uint64_t value = 0;
    std::memcpy(&value, buff + bit_address / 8, sizeof value);
    return value;
}

extern "C" uint32_t calc_array_field_offset(uint32_t start, uint32_t element_bits, uint32_t index,
                                            uint32_t parent_bits, int big_endian_array)
{
    if (element_bits > kDwordBits) {
        if (element_bits % kDwordBits != 0) {
            std::fputs("\n-W- Array field size is not 32 bit aligned.\n", stderr);
        }
        return start + index * element_bits;
    }

    // Database offsets of a big-endian array count down inside a dword; crossing a dword
    // boundary downward moves the offset up by two dwords, into the next dword of the buffer.
    // Everything is unsigned 32-bit arithmetic on purpose, wrap-around included.
    uint32_t offset;
    if (big_endian_array) {
        offset = start - index * element_bits;
        const uint32_t dwords_crossed = start / kDwordBits - offset / kDwordBits;
        offset += 2 * kDwordBits * dwords_crossed;
    } else {
        offset = start + index * element_bits;
    }

    // Database offset (dword k, lsb position p) to bit address, within a parent of at most
    // one dword: 32k + width - p - element_bits.
    const uint32_t parent_width = std::min(parent_bits, kDwordBits);
    return (offset / kDwordBits) * kDwordBits + parent_width - offset % kDwordBits - element_bits;
}
