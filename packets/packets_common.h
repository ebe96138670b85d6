/*
 * Bit-copy helpers of the packet module.
 *
 * Images are big-endian: bit address a lies in byte a / 8, at bit a % 8 counted from that
 * byte's most significant bit. The buffers are the caller's and must hold every byte that an
 * access touches.
 */
#ifndef BRENMOOR_PACKETS_PACKETS_COMMON_H
#define BRENMOOR_PACKETS_PACKETS_COMMON_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes the low `width` bits (1 to 32) of value at bit_address, most significant bit first,
 * keeping every other bit of the bytes touched. Any other width writes nothing. */
void push_to_buff(uint8_t *buff, uint32_t bit_address, uint32_t width, uint32_t value);

/* Reads `width` bits (1 to 32) at bit_address, most significant first, right-aligned.
 * Any other width reads nothing and gives 0. */
uint32_t pop_from_buff(const uint8_t *buff, uint32_t bit_address, uint32_t width);

/* A 32-bit value at byte bit_address / 8, most significant byte first. */
void push_to_buff_32(uint8_t *buff, uint32_t bit_address, uint32_t value);
uint32_t pop_from_buff_32(const uint8_t *buff, uint32_t bit_address);

/* A 64-bit value at byte bit_address / 8 in the host's byte order (a plain memory copy). */
void push_to_buff_64(uint8_t *buff, uint32_t bit_address, uint64_t value);
uint64_t pop_from_buff_64(const uint8_t *buff, uint32_t bit_address);

/*
 * Bit address of element `index` of an array field whose element 0 has the layout-database
 * offset `start` (32 * dword + position of the least significant bit in that dword).
 * Elements wider than 32 bits lie at start + index * element_bits; one that is not a whole
 * number of dwords is reported on standard error and gets the same address. Narrower
 * elements of a big-endian array follow each other in buffer order from element 0.
 */
uint32_t calc_array_field_offset(uint32_t start, uint32_t element_bits, uint32_t index,
                                 uint32_t parent_bits, int big_endian_array);

#ifdef __cplusplus
}
#endif

#endif
