/* Bit-packing runtime of the generated layouts (see lyx_to_c_utils.h). */
#include "tools_layouts/lyx_to_c_utils.h"

#include <stdlib.h>
#include <string.h>

/* Moves bit fields and integers between values and a byte image, works out where fields and array
   elements lie, and looks up names in a table-based layout description. The database-offset calls
   first turn the offset into a bit address through the array address rule, then pass fields of up
   to 32 bits to the bit routines and wider ones to the integer routines. The _le calls use the
   same addresses and differ in byte order. Nothing is kept between calls, and since no image
   length is passed, the caller must supply a buffer that covers the whole field. */
static uint32_t clamp_bits(uint32_t field_size) {
  return field_size > 32 ? 32 : field_size;
}

/* A 64-bit value holds eight bytes. The cap also keeps the shift counts in the integer routines at
   56 or less, as shifting by 64 would be undefined. */
static uint32_t clamp_bytes(uint32_t byte_size) {
  return byte_size > 8 ? 8 : byte_size;
}

/* Callers pass 1 to 8. For 8 the shift is done in 32 bits, so 256 - 1 gives 0xFF. */
static uint8_t low_mask(uint32_t n) {
  return (uint8_t)((1u << n) - 1u);
}

/* Splits the field at byte boundaries and writes its most significant part first. Offset 6, width
   5, value 10101 binary: the first pass puts 10 into the two lowest bits of byte 0, the second
   puts 101 into the three highest bits of byte 1. */
void lyx2c_push_bits_to_buff(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                             uint32_t field_value) {
  uint32_t remaining = clamp_bits(field_size);
  uint32_t byte_idx = bit_offset / 8;
  uint32_t start = bit_offset % 8;

  while (remaining > 0) {
    uint32_t n = 8 - start < remaining ? 8 - start : remaining;
    uint32_t shift_in_byte = 8 - start - n;
    /* the n most significant bits of those still to write */
    uint8_t chunk = (uint8_t)((field_value >> (remaining - n)) & low_mask(n));
    uint8_t mask = (uint8_t)(low_mask(n) << shift_in_byte);
    /* Read-modify-write, so neighbouring fields in the same byte keep their bits, and value bits
       above the field width are dropped. */
    buff[byte_idx] = (uint8_t)((buff[byte_idx] & ~mask) | (uint8_t)(chunk << shift_in_byte));
    remaining -= n;
    /* Only the first byte can begin mid-byte; the field continues at the top bit of each following
       one. */
    start = 0;
    byte_idx++;
  }
}

uint32_t lyx2c_pop_bits_from_buff(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size) {
  uint32_t remaining = clamp_bits(field_size);
  uint32_t byte_idx = bit_offset / 8;
  uint32_t start = bit_offset % 8;
  uint64_t value = 0;

  while (remaining > 0) {
    uint32_t n = 8 - start < remaining ? 8 - start : remaining;
    uint32_t shift_in_byte = 8 - start - n;
    /* Appends each piece below the bits already read, so the first piece ends up most significant,
       mirroring the push. */
    value = (value << n) | ((uint32_t)(buff[byte_idx] >> shift_in_byte) & low_mask(n));
    remaining -= n;
    start = 0;
    byte_idx++;
  }
  return (uint32_t)value;
}

void lyx2c_push_integer_to_buff(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size,
                                uint64_t field_value) {
  uint32_t n = clamp_bytes(byte_size);
  /* The bit offset is rounded down to a byte, so integers must start on a byte boundary. */
  uint8_t *dst = buff + bit_offset / 8;
  for (uint32_t i = 0; i < n; i++) {
    /* With n = 3 and value 0x123456 the bytes become 12 34 56; value bytes above the n lowest are
       not stored. */
    dst[i] = (uint8_t)(field_value >> (8 * (n - 1 - i)));
  }
}

uint64_t lyx2c_pop_integer_from_buff(const uint8_t *buff, uint32_t bit_offset, uint32_t byte_size) {
  uint32_t n = clamp_bytes(byte_size);
  const uint8_t *src = buff + bit_offset / 8;
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; i++) {
    value = (value << 8) | src[i];
  }
  return value;
}

uint32_t lyx2c_calc_array_field_address(uint32_t start_bit_offset, uint32_t arr_elemnt_size,
                                        int arr_idx, uint32_t parent_node_size,
                                        int is_big_endian_arr) {
  /* Unsigned arithmetic makes a negative index wrap modulo 2^32, so -1 steps back by one element. */
  uint32_t idx = (uint32_t)arr_idx;
  uint32_t offs;
  uint32_t parent_bits;

  if (arr_elemnt_size > 32) {
    /* a programming error of the caller: stop whatever the build type */
    if (arr_elemnt_size % 32) {
      fprintf(stderr, "tools_layouts/lyx_to_c_utils: %s: Assertion `%s' failed.\n",
              "lyx2c_calc_array_field_address", "!(arr_elemnt_size % 32)");
      abort();
    }
    /* Wide elements are already placed by bit address, so the in-dword conversion below, the
       parent size and the array direction do not apply. */
    return start_bit_offset + arr_elemnt_size * idx;
  }

  if (is_big_endian_arr) {
    uint32_t dword_delta;
    /* Elements run from the high end of a dword downward. With start 24 and size 8, elements 0 to
       3 get offsets 24, 16, 8 and 0, and element 4 wraps to -8. */
    offs = start_bit_offset - arr_elemnt_size * idx;
    /* every dword boundary crossed downward moves the element two dwords up, so the
     * elements continue in the following words in image order */
    dword_delta = ((start_bit_offset >> 5) - (offs >> 5)) & 0x3FFFFFFFu;
    if (dword_delta) {
      /* For element 4 above, one boundary was crossed, so -8 + 64 = 56, which is the top byte of
         the next dword. The wrapped dword difference is off by a multiple of 2^27, which vanishes
         modulo 2^32 once multiplied by 64. */
      offs += 64u * dword_delta;
    }
  } else {
    offs = start_bit_offset + arr_elemnt_size * idx;
  }

  parent_bits = parent_node_size < 32 ? parent_node_size : 32;
  /* Turns an offset counted from the least significant bit into one counted from the most
     significant. Offset 4, size 8, parent of 32 bits or more: 32 - 8 - 4 = 20. A 16-bit parent
     gives 4 instead. The element must fit in parent_bits above its offset, or the address falls
     before its dword. */
  return (offs & ~31u) + parent_bits - arr_elemnt_size - (offs & 31u);
}

/* Bit address of a field placed by its database offset: the array rule for element 0 with
 * a parent one dword wider than the field. */
static uint32_t database_offset_to_address(uint32_t bit_offset, uint32_t field_size) {
  /* The extra 32 keeps the parent at a full dword for narrow fields too: an 8-bit field at offset
     0 gets address 24, where a parent of 8 bits would give 0. */
  return lyx2c_calc_array_field_address(bit_offset, field_size, 0, field_size + 32, 0);
}

void lyx2c_push_to_buf(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                       uint64_t field_value) {
  uint32_t addr = database_offset_to_address(bit_offset, field_size);
  if (field_size > 32) {
    /* Widths above 32 that are not multiples of 32 have already aborted in the address step. A
       96-bit field asks for 12 bytes and is cut to 8. */
    lyx2c_push_integer_to_buff(buff, addr, field_size / 8, field_value);
  } else {
    lyx2c_push_bits_to_buff(buff, addr, field_size, (uint32_t)field_value);
  }
}

uint64_t lyx2c_pop_from_buf(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size) {
  uint32_t addr = database_offset_to_address(bit_offset, field_size);
  if (field_size > 32) {
    return lyx2c_pop_integer_from_buff(buff, addr, field_size / 8);
  }
  return lyx2c_pop_bits_from_buff(buff, addr, field_size);
}

void lyx2c_push_integer_to_buff_le(uint8_t *buff, uint32_t bit_offset, uint32_t byte_size,
                                   uint64_t field_value) {
  uint32_t n = clamp_bytes(byte_size);
  uint8_t *dst = buff + bit_offset / 8;
  for (uint32_t i = 0; i < n; i++) {
    /* With n = 3 and value 0x123456 the bytes become 56 34 12. */
    dst[i] = (uint8_t)(field_value >> (8 * i));
  }
}

uint64_t lyx2c_pop_integer_from_buff_le(const uint8_t *buff, uint32_t bit_offset,
                                        uint32_t byte_size) {
  uint32_t n = clamp_bytes(byte_size);
  const uint8_t *src = buff + bit_offset / 8;
  uint64_t value = 0;
  /* Runs from the last byte to the first, so the byte at the lowest address ends up least
     significant. */
  for (uint32_t i = n; i > 0; i--) {
    value = (value << 8) | src[i - 1];
  }
  return value;
}

/* Little-endian bit fields walk from the field's last byte down to its first: the first
 * byte handled takes the (width mod 8) most significant bits of the value (a whole byte
 * when the width is a multiple of 8) below the starting bit offset, every further byte the
 * next 8 bits, so the value's least significant byte lands at the lowest address. */
void lyx2c_push_bits_to_buff_le(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                                uint32_t field_value) {
  uint32_t remaining = clamp_bits(field_size);
  uint32_t start = bit_offset % 8;
  uint32_t nbytes = (remaining + 7) / 8;
  uint32_t n = remaining % 8 ? remaining % 8 : 8;

  /* Offset 4, width 12, value 0xABC: byte 1 is handled first and takes 0xA in its low four bits,
     then byte 0 takes 0xBC whole. */
  for (uint32_t k = nbytes; k > 0 && remaining > 0; k--) {
    uint8_t *byte = buff + bit_offset / 8 + (k - 1);
    uint32_t take = n < 8 - start ? n : 8 - start;
    uint32_t shift_in_byte = 8 - start - take;
    uint8_t chunk = (uint8_t)((field_value >> (remaining - take)) & low_mask(take));
    uint8_t mask = (uint8_t)(low_mask(take) << shift_in_byte);
    *byte = (uint8_t)((*byte & ~mask) | (uint8_t)(chunk << shift_in_byte));
    remaining -= take;
    n = 8;
    start = 0;
  }
}

uint32_t lyx2c_pop_bits_from_buff_le(const uint8_t *buff, uint32_t bit_offset,
                                     uint32_t field_size) {
  uint32_t remaining = clamp_bits(field_size);
  uint32_t start = bit_offset % 8;
  uint32_t nbytes = (remaining + 7) / 8;
  uint32_t n = remaining % 8 ? remaining % 8 : 8;
  uint64_t value = 0;

  /* Same walk and same split as the push, so each piece is read from where it was stored. */
  for (uint32_t k = nbytes; k > 0 && remaining > 0; k--) {
    const uint8_t *byte = buff + bit_offset / 8 + (k - 1);
    uint32_t take = n < 8 - start ? n : 8 - start;
    uint32_t shift_in_byte = 8 - start - take;
    value = (value << take) | ((uint32_t)(*byte >> shift_in_byte) & low_mask(take));
    remaining -= take;
    n = 8;
    start = 0;
  }
  return (uint32_t)value;
}

void lyx2c_push_to_buf_le(uint8_t *buff, uint32_t bit_offset, uint32_t field_size,
                          uint64_t field_value) {
  uint32_t addr = database_offset_to_address(bit_offset, field_size);
  if (field_size > 32) {
    lyx2c_push_integer_to_buff_le(buff, addr, field_size / 8, field_value);
  } else {
    lyx2c_push_bits_to_buff_le(buff, addr, field_size, (uint32_t)field_value);
  }
}

uint64_t lyx2c_pop_from_buf_le(const uint8_t *buff, uint32_t bit_offset, uint32_t field_size) {
  uint32_t addr = database_offset_to_address(bit_offset, field_size);
  if (field_size > 32) {
    return lyx2c_pop_integer_from_buff_le(buff, addr, field_size / 8);
  }
  return lyx2c_pop_bits_from_buff_le(buff, addr, field_size);
}

/* The result points into the caller's own table and lives only as long as that table. Entries
   without a name are skipped. */
const lyx2c_node *lyx2c_db_find_node(const lyx2c_db *db, const char *name) {
  if (!db || !name) {
    return NULL;
  }
  for (int i = 0; i < db->nodes_len; i++) {
    if (db->nodes[i].name && strcmp(db->nodes[i].name, name) == 0) {
      return &db->nodes[i];
    }
  }
  return NULL;
}

const lyx2c_field *lyx2c_db_find_field(const lyx2c_node *node, const char *name) {
  if (!node || !name) {
    return NULL;
  }
  for (int i = 0; i < node->fields_len; i++) {
    if (node->fields[i].name && strcmp(node->fields[i].name, name) == 0) {
      return &node->fields[i];
    }
  }
  return NULL;
}

/* NULL can mean that no attribute has the name or that the matching one has a null value. */
static const char *find_attr(const lyx2c_attr *attrs, int attrs_len, const char *name) {
  if (!name) {
    return NULL;
  }
  for (int i = 0; i < attrs_len; i++) {
    if (attrs[i].name && strcmp(attrs[i].name, name) == 0) {
      return attrs[i].val;
    }
  }
  return NULL;
}

const char *lyx2c_db_get_node_attr(const lyx2c_node *node, const char *attr_name) {
  return node ? find_attr(node->attrs, node->attrs_len, attr_name) : NULL;
}

const char *lyx2c_db_get_field_attr(const lyx2c_field *field, const char *attr_name) {
  return field ? find_attr(field->attrs, field->attrs_len, attr_name) : NULL;
}

const char *lyx2c_db_get_field_enum_name(const lyx2c_field *field, int val) {
  if (field) {
    for (int i = 0; i < field->enums_len; i++) {
      if (field->enums[i].val == val) {
        /* The first enumerator with the value wins, and its name is returned as stored, even when
           null; the fallback text covers only a missing field or value. */
        return field->enums[i].name;
      }
    }
  }
  return "Unknown Enum Value";
}

int lyx2c_db_get_field_enum_val(const lyx2c_field *field, const char *name) {
  if (field && name) {
    for (int i = 0; i < field->enums_len; i++) {
      if (field->enums[i].name && strcmp(field->enums[i].name, name) == 0) {
        return field->enums[i].val;
      }
    }
  }
  /* An enumerator whose own value is -1 gives the same result as a name that is not found. */
  return -1;
}

void lyx2c_add_indentation(FILE *fd, int indent_level) {
  for (int i = 0; i < indent_level; i++) {
    fputc('\t', fd);
  }
}

void lyx2c_print_raw(FILE *fd, const void *buff, uint32_t buff_len) {
  const uint8_t *bytes = (const uint8_t *)buff;
  for (uint32_t i = 0; i < buff_len; i++) {
    /* Starts a row every four bytes, labelled with the byte offset; six bytes give rows 0x00000000
       and 0x00000004. The newline comes before each row, so output opens with one, and an empty
       buffer prints a single newline. */
    if (i % 4 == 0) {
      fprintf(fd, "\n0x%08x: ", i);
    }
    fprintf(fd, " 0x%02x", bytes[i]);
  }
  fprintf(fd, "\n");
}
