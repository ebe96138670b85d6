/*
 * The JSON group file of "hart_group apply": reading, tokenising and checking it, and the
 * walk that turns it into a list of named HART masks.
 *
 * Shape: {"hart_groups": [{"name": "<at most 15 chars>", "range": "<range list>"}, ...]},
 * "name" before "range" in every group and no other key. Everything here works on the file
 * alone (and on the limits and masks of utility_functions.h); nothing reaches a device, so
 * a file is checked whole before any group is destroyed.
 */
#ifndef BRENMOOR_TOOL_GROUP_FILE_H
#define BRENMOOR_TOOL_GROUP_FILE_H

#include <stdint.h>
#include <stdio.h>

#include "tool/utility_functions.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest group file accepted (bytes). */
#define HART_GROUP_FILE_MAX_BYTES (1024 * 1024)
/* Tokens the file may use. */
#define HART_GROUP_FILE_MAX_TOKENS 512
/* Groups one file may describe: the device keeps group ids 1 to 15 only. */
#define HART_GROUP_FILE_MAX_GROUPS 15
/* Longest range text of one group. */
#define HART_GROUP_RANGE_MAX_CHARS 1023

/* One group of the file: its name in a zero-padded 16-byte slot and its HARTs. */
struct hart_group_file_entry {
  char name[HART_GROUP_NAME_SLOT_BYTES];
  uint32_t member_mask[HART_MASK_WORDS];
};

/* The groups of a file, in file order. */
struct hart_group_file_groups {
  int count;
  struct hart_group_file_entry groups[HART_GROUP_FILE_MAX_GROUPS];
};

/* A group file read into memory and tokenised. */
struct hart_group_file;

/* Reads the whole stream, tokenises it and checks its outer shape and its number of groups.
 * Returns the file, or null after printing why (ending with the line that the group file
 * could not be processed). Free with hart_group_file_free. */
struct hart_group_file *hart_group_file_load(FILE *stream);

void hart_group_file_free(struct hart_group_file *file);

/* Walks the groups of a loaded file, printing each one as it is read, and checks every
 * group: name length and uniqueness in the file, range syntax, HARTs within the device,
 * HARTs per group, no HART shared with an existing partition (global_member_mask, which
 * the caller has filled) or with an earlier group of the file, and `existing` HART objects
 * (group slots held by partitions) plus the file's groups within max_num_zva_hart_group.
 * Each accepted group's HARTs are added to global_member_mask. 0 with `out` filled, or -1
 * after printing why. */
int hart_group_file_walk(const struct hart_group_file *file, int existing,
                         struct hart_group_file_groups *out);

/* Compares name slot i with the slots before it; on a clash prints the 1-based position of
 * the earlier group and returns -1; else 0. */
int hg_name_not_unique_in_file(const char (*names)[HART_GROUP_NAME_SLOT_BYTES], int i);

#ifdef __cplusplus
}
#endif

#endif
