/*
 * HART groups: named sets of HARTs that the device keeps under group ids 1 to 15, created,
 * destroyed and listed through the HART-group register, and replaced all at once from a
 * group file (group_file.h holds the reading and checking of that file).
 */
#ifndef BRENMOOR_TOOL_GROUP_LOGIC_H
#define BRENMOOR_TOOL_GROUP_LOGIC_H

#include <stdint.h>
#include <stdio.h>

#include "reg_access/reg_access.h"
/* The read of one group (hart_group_get) comes with the group operations. */
#include "tool/group_read.h"

#ifdef __cplusplus
extern "C" {
#endif

/* As a group id of a query: every group. */
#define HART_GROUP_ID_ALL 0xFFFF

/* Creates a group of the HARTs in given_member_mask under name. 0 or -1. */
int hart_group_create(const char *device, const char *name);

/* name not null: destroys the group of that name (id ignored); else the group of that id,
 * reporting a refused destroy only when verbose is nonzero. 0 or -1. */
int hart_group_destroy(const char *device, uint16_t id, const char *name, int verbose);

/* Destroys the group of that id through an open handle, printing so. A destroy the device
 * refuses prints its code and gives -1 when verbose is nonzero; silently 0 otherwise.
 * An id outside 1 to 15 is refused before the device is asked. 0 or -1. */
int hart_group_destroy_by_id(mfile *handle, uint16_t id, int verbose);

/* hart_group_destroy_by_id that also tells the register status of the destroy in
 * *status_out (when not null; 0 when no destroy was sent). */
int hart_group_destroy_id_status(mfile *handle, uint16_t id, int verbose, int *status_out);

/* name not null: lists the group of that name; else id HART_GROUP_ID_ALL lists every
 * group, any other id that group. 0 or -1. */
int hart_group_query(const char *device, uint16_t id, const char *name);

/* Replaces every group of the device with the groups of the open group file; the caller
 * closes the file. 0, or -1 with the device's old groups put back once it had changed. */
int hart_group_apply(const char *device, FILE *file);

/* Reads partitions 1 to max_num_zva_hart_partition and returns the HART objects they hold
 * (each its max_num_hart_group + 1); their HARTs are added to global_member_mask. Ids that
 * hold nothing are passed over; any other failed read prints it and gives -1. */
int scan_hart_partitions(mfile *handle);

/* Reads groups 1 to 15 and every partition before a group named name is created: refuses a
 * name already taken, a budget already spent and a failed read; the HARTs of every group
 * and partition are added to global_member_mask. 0, or -1 after printing why. */
int scan_hart_objects_for_group_creation(mfile *handle, const char *name);

/* Sends a create of the group of mask (HART_MASK_WORDS words) and the 16-byte name_slot,
 * keeping the other fields of reg as they are; reg then holds the device's reply. 0, or -1
 * after printing the register's status. */
int set_reg_with_new_hart_group(mfile *handle, const uint32_t *mask, const char *name_slot,
                                reg_access_hca_nic_zva_hart_group_reg_ext *reg);

/* set_reg_with_new_hart_group giving the register status itself (0 on success), so that a
 * caller can tell a refusal by the device from a creation whose reply was lost. */
int hart_group_send_create(mfile *handle, const uint32_t *mask, const char *name_slot,
                           reg_access_hca_nic_zva_hart_group_reg_ext *reg);

/* Finds the group of that name among ids 1 to 15 and leaves it in reg. 0, or -1 after
 * printing that no group has the name or which read failed. */
int search_group_by_name(mfile *handle, const char *name,
                         reg_access_hca_nic_zva_hart_group_reg_ext *reg);

/* Prints one group: its name, id and member HARTs, in colour; the line of the colour's
 * reset is left open (listing_line_left_open). */
void hart_group_details_print(const reg_access_hca_nic_zva_hart_group_reg_ext *reg);

#ifdef __cplusplus
}
#endif

#endif
