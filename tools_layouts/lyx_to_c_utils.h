/*
 * Bit-packing runtime of the generated layouts.
 *
 * A layout image is a big-endian byte buffer addressed by bits counted from the most
 * significant bit of byte 0 (bit address a lies in byte a / 8, at bit a % 8 counted from
 * that byte's most significant bit). The generated pack, unpack and print operations move
 * every field through these functions.
 *
 * A "database offset" places a field by its 32-bit word k and the position p of its least
 * significant bit in that word (0 = least significant): offset 32k + p. For a field of width
 * w it has the bit address 32k + 32 - p - w.
 */
#ifndef BRENMOOR_TOOLS_LAYOUTS_LYX_TO_C_UTILS_H
#define BRENMOOR_TOOLS_LAYOUTS_LYX_TO_C_UTILS_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Big-endian image access. Widths are 0 to 32 bits (0 moves nothing, wider is cut to 32),
 * byte sizes 0 to 8 bytes (wider is cut to 8). */
void lyx2c_push_bits_to_buff(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                             uint32_t field_value);
uint32_t lyx2c_pop_bits_from_buff(const uint8_t *buff, uint32_t bit_offset,
                                  uint32_t field_size);
void lyx2c_push_integer_to_buff(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size,
                                uint64_t field_value);
uint64_t lyx2c_pop_integer_from_buff(const uint8_t *buff, uint32_t bit_offset,
                                     uint32_t byte_size);

/* Bit address of element `arr_idx` of an array field. For elements of up to 32 bits
 * `start_bit_offset` is the database offset of element 0; for wider elements (a whole
 * number of dwords) it is element 0's bit address. All arithmetic is unsigned 32-bit. */
uint32_t lyx2c_calc_array_field_address(uint32_t start_bit_offset, uint32_t arr_elemnt_size,
                                        int arr_idx, uint32_t parent_node_size,
                                        int is_big_endian_arr);

/* Database-offset forms: store or load a field of `field_size` bits (up to 32, or a whole
 * number of dwords) placed by its database offset. */
void lyx2c_push_to_buf(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                       uint64_t field_value);
uint64_t lyx2c_pop_from_buf(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size);

/* Little-endian counterparts (same arguments). */
void lyx2c_push_integer_to_buff_le(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size,
                                   uint64_t field_value);
uint64_t lyx2c_pop_integer_from_buff_le(const uint8_t *buff, uint32_t bit_offset,
                                        uint32_t byte_size);
void lyx2c_push_bits_to_buff_le(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                                uint32_t field_value);
uint32_t lyx2c_pop_bits_from_buff_le(const uint8_t *buff, uint32_t bit_offset,
                                     uint32_t field_size);
void lyx2c_push_to_buf_le(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                          uint64_t field_value);
uint64_t lyx2c_pop_from_buf_le(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size);

/* A run-time layout database: nodes with attributes and fields, fields with enumerators
 * and attributes. Look-ups are linear searches by name; the first match wins. */
typedef struct lyx2c_attr {
  const char *name;
  const char *val;
} lyx2c_attr;

typedef struct lyx2c_enum {
  int val;
  const char *name;
} lyx2c_enum;

typedef struct lyx2c_field {
  const char *name;
  int enums_len;
  const lyx2c_enum *enums;
  int attrs_len;
  const lyx2c_attr *attrs;
} lyx2c_field;

typedef struct lyx2c_node {
  const char *name;
  int attrs_len;
  const lyx2c_attr *attrs;
  int fields_len;
  const lyx2c_field *fields;
} lyx2c_node;

typedef struct lyx2c_db {
  int nodes_len;
  const lyx2c_node *nodes;
} lyx2c_db;

const lyx2c_node *lyx2c_db_find_node(const lyx2c_db *db, const char *name);
const lyx2c_field *lyx2c_db_find_field(const lyx2c_node *node, const char *name);
const char *lyx2c_db_get_node_attr(const lyx2c_node *node, const char *attr_name);
const char *lyx2c_db_get_field_attr(const lyx2c_field *field, const char *attr_name);
/* "Unknown Enum Value" when no enumerator has the value. */
const char *lyx2c_db_get_field_enum_name(const lyx2c_field *field, int val);
/* -1 when no enumerator has the name. */
int lyx2c_db_get_field_enum_val(const lyx2c_field *field, const char *name);

/* Printing. */
void lyx2c_add_indentation(FILE *fd, int indent_level);
void lyx2c_print_raw(FILE *fd, const void *buff, uint32_t buff_len);

#ifdef __cplusplus
}
#endif

#endif
