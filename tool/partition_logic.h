/*
 * HART partitions: sets of HARTs with the VHCA ids that control them and a number of HART
 * groups reserved for them, kept by the device under ids 1 to max_num_zva_hart_partition,
 * created, destroyed and listed through the HART-partition register.
 */
#ifndef BRENMOOR_TOOL_PARTITION_LOGIC_H
#define BRENMOOR_TOOL_PARTITION_LOGIC_H

#include <stdbool.h>
#include <stdint.h>

#include "reg_access/reg_access.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As a partition id of a query: every partition. */
#define HART_PARTITION_ID_ALL 0xFFFF
/* Entries of the register's VHCA list. */
#define HART_PARTITION_VHCA_ENTRIES 256
/* Most VHCA ids one partition can be given: the register's count field is 8 bits wide. */
#define HART_PARTITION_MAX_VHCA_IDS 255

/* Creates a partition of the HARTs in given_member_mask, controlled by the VHCA ids in
 * given_vhca_bit_mask, reserving max_num_hart_group groups. 0 or -1. */
int partition_create(const char *device, uint16_t max_num_hart_group);

/* Destroys the partition of that id. 0 or -1. */
int partition_destroy(const char *device, uint16_t id);

/* id HART_PARTITION_ID_ALL lists every partition, any other id that partition. 0 or -1. */
int partition_query(const char *device, uint16_t id);

/* Reads partitions 1 .. max_num_zva_hart_partition with a structure of its own. list true:
 * prints each partition found and the total. list false: collects the HARTs and VHCA ids of
 * the partitions and groups that exist into global_member_mask and global_vhca_bit_mask and
 * checks that one more partition reserving `requested` groups fits the limits. 0, or -1
 * after printing why. */
int scan_partitions(mfile *handle, uint16_t requested, bool list);

/* Checks the VHCA ids of mask (VHCA_MASK_WORDS words) and writes them, ascending, into the
 * structure's VHCA list and count. 0, or -1 after printing why, with nothing written. */
int check_validity_of_vhca_bit_mask(const uint32_t *mask,
                                    reg_access_hca_nic_zva_hart_partition_reg_ext *partition);

/* Creates a partition of the HARTs in mask (HART_MASK_WORDS words) with the other fields of
 * the structure as they stand; the structure then holds the device's reply. 0, or -1 after
 * printing the register status. */
int set_reg_with_new_hart_partition(mfile *handle, const uint32_t *mask,
                                    reg_access_hca_nic_zva_hart_partition_reg_ext *partition);

/* Prints one partition: id, reserved groups, VHCA ids and member HARTs, in colour; the line
 * of the colour's reset is left open (listing_line_left_open). */
void print_partition(const reg_access_hca_nic_zva_hart_partition_reg_ext *partition);

/* 0 when no VHCA id of given_vhca_bit_mask is held by an existing partition
 * (global_vhca_bit_mask); else prints the overlap and returns -1. */
int partitions_vhcas_overlap(void);

/* Checks the VHCA ids of mask (VHCA_MASK_WORDS words) against the device's limit and the
 * register's capacity and writes them in ascending order into vhca_id (room for
 * HART_PARTITION_VHCA_ENTRIES) and their number into *num_vhca_id. 0, or -1 after printing
 * why, with nothing written. */
int list_vhca_ids_of_mask(const uint32_t *mask, uint16_t *vhca_id, uint8_t *num_vhca_id);

#ifdef __cplusplus
}
#endif

#endif
