/*
 * Capability limits, range lists and HART / VHCA bit masks shared by every operation of the
 * HART management tool.
 *
 * The five limits are read from the Zva capability register once per run; every check of a
 * user request is made against them. Masks hold one bit per HART (32 words, HARTs 0..1023)
 * or per VHCA id (2048 words, ids 0..65535): number n is bit n mod 32, counted from the
 * least significant bit, of word n / 32. A HART mask is copied word for word into the
 * member_mask of the HART-group and HART-partition registers.
 */
#ifndef BRENMOOR_TOOL_UTILITY_FUNCTIONS_H
#define BRENMOOR_TOOL_UTILITY_FUNCTIONS_H

#include <stdbool.h>
#include <stdint.h>

/* The open listing line is reset with the rest of the tool's state; its functions are offered
 * here too, with every operation's shared state. */
#include "tool/listing_line.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HART_MASK_WORDS 32
#define VHCA_MASK_WORDS 2048
#define HART_GROUP_NAME_MAX_CHARS 15
#define HART_GROUP_NAME_SLOT_BYTES 16
/* Group ids the device keeps, whatever the group budget says. */
#define HART_GROUP_ID_FIRST 1
#define HART_GROUP_ID_LAST 15
/* Capability group of the Zva in the capability register. */
#define NIC_CAP_GROUP_ZVA 1

/* Capability limits, zero until the capability read stores them. */
extern uint16_t max_num_zva_hart;           /* HARTs 0 .. this - 1 exist */
extern uint16_t max_num_zva_hart_group;     /* HART objects (groups and partition slots) */
extern uint16_t max_num_zva_hart_per_group; /* most HARTs in one group */
extern uint16_t max_num_zva_hart_partition; /* partition ids 1 .. this */
extern uint16_t max_num_partition_vhca_id;  /* most VHCA ids in one partition */

extern uint32_t given_member_mask[HART_MASK_WORDS];    /* from -r */
extern uint32_t global_member_mask[HART_MASK_WORDS];   /* HARTs held by existing objects */
extern uint32_t given_vhca_bit_mask[VHCA_MASK_WORDS];  /* from -v */
extern uint32_t global_vhca_bit_mask[VHCA_MASK_WORDS]; /* VHCA ids held by partitions */

/* Reads the capability register of the device (opened by name and closed again), stores
 * the five limits and prints the capability lines of mode (0 prints nothing). 0, or -1
 * after printing why. */
int extract_nic_cap_ext_reg(const char *device, int mode);

/* Stores the five limits from the first three capability words of the Zva group:
 * word 0 HARTs (31..16) and HART objects (15..0), word 1 HARTs per group (31..16) and
 * partitions (15..0), word 2 VHCA ids per partition (24..16). */
void store_nic_cap_limits(const uint32_t *cap_data);

/* Capability lines: mode 1 HARTs, 2 groups, 3 partitions; any other mode prints nothing. */
void print_nic_cap_ext_reg(int mode);

/* 0 when text holds only digits, '-', ',' and blanks; else prints why and returns -1. */
int validate_range_str_given(const char *text);

bool string_contains_dash(const char *text);

/* Sets the bits of a range list ("2-15,16,31") in mask, which has `words` 32-bit words;
 * every number must be below words * 32. 0, or -1 after printing the refused piece (bits of
 * pieces accepted before it stay set). The text is not modified. */
int parse_member_mask(const char *text, uint32_t *mask, int words);

/* last == -1: sets bit first; else every bit between the two bounds, both included, in
 * either order. The caller has checked that the bounds lie inside mask. */
void set_member_mask(int first, int last, uint32_t *mask);

/* 0 when no bit of the HART mask is also held by an existing group or partition
 * (global_member_mask); else prints the overlap and returns -1. */
int hart_object_members_overlap(const uint32_t *mask);

/* 0 when every HART of mask exists and, for a group (per_group nonzero), their number fits
 * one group; else prints the reason with the relevant capability lines and returns -1. */
int check_validity_of_hart_member_mask(const uint32_t *mask, int per_group);

/* Number of set bits in a mask of `words` words. */
int count_mask_members(const uint32_t *mask, int words);

/* Prints the HARTs of a register's member mask in ascending order, comma-separated, with no
 * newline, covering mask words 0 to max_num_zva_hart / 32 (never beyond word 31). */
void print_member_harts(const uint32_t *member_mask);

/* Limits, masks and the open listing line back to their state at the start of a run. */
void reset_hart_tool_state(void);

#ifdef __cplusplus
}
#endif

#endif
