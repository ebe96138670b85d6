/*
 * HART partitions: sets of HARTs with the VHCA ids that control them and a number of HART
 * groups reserved for them, kept by the device under ids 1 to max_num_zva_hart_partition,
 * created, destroyed and listed through the HART-partition register.
 */
#ifndef BRENMOOR_TOOL_PARTITION_LOGIC_H
#define BRENMOOR_TOOL_PARTITION_LOGIC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* As a partition id of a query: every partition. */
#define HART_PARTITION_ID_ALL 0xFFFF

/* Creates a partition of the HARTs in given_member_mask, controlled by the VHCA ids in
 * given_vhca_bit_mask, reserving max_num_hart_group groups. 0 or -1. */
int partition_create(const char *device, uint16_t max_num_hart_group);

/* Destroys the partition of that id. 0 or -1. */
int partition_destroy(const char *device, uint16_t id);

/* id HART_PARTITION_ID_ALL lists every partition, any other id that partition. 0 or -1. */
int partition_query(const char *device, uint16_t id);

#ifdef __cplusplus
}
#endif

#endif
