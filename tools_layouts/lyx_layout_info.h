/*
 * Per-database tables that the generator emits beside the five operations of every layout
 * (in <db>_layouts_info.cpp, linked by tests only), so that generic code (the property
 * tests) can walk every layout of every database without naming them.
 */
#ifndef BRENMOOR_TOOLS_LAYOUTS_LYX_LAYOUT_INFO_H
#define BRENMOOR_TOOLS_LAYOUTS_LYX_LAYOUT_INFO_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A run of image bits, by MSB-first bit address. */
typedef struct lyx2c_bit_range {
  uint32_t start;
  uint32_t length;
} lyx2c_bit_range;

typedef struct lyx2c_layout_info {
  const char *name;    /* full layout name */
  uint32_t image_size; /* bytes, as described */
  size_t struct_size;  /* sizeof the layout's structure */
  uint32_t (*size)(void);
  void (*pack)(const void *ptr_struct, uint8_t *ptr_buff);
  void (*unpack)(void *ptr_struct, const uint8_t *ptr_buff);
  void (*print)(const void *ptr_struct, FILE *fd, int indent_level);
  void (*dump)(const void *ptr_struct, FILE *fd);
  /* The bits pack may write; every other bit of the image is reserved. */
  const lyx2c_bit_range *named_bits;
  uint32_t named_bits_count;
  /* 1 when pack writes all of named_bits whatever the structure holds; 0 when a
   * selector or a dynamic count decides how much of them is written. */
  int named_bits_exact;
  /* Layouts whose elements live behind a pointer member: points that member at caller
   * storage of storage_bytes bytes (NULL and 0 elsewhere). */
  void (*attach_storage)(void *ptr_struct, void *storage);
  uint32_t storage_bytes;
} lyx2c_layout_info;

typedef struct lyx2c_layout_database {
  const char *name;
  const lyx2c_layout_info *layouts;
  uint32_t count;
} lyx2c_layout_database;

#ifdef __cplusplus
}
#endif

#endif
