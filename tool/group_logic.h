/*
 * HART groups: named sets of HARTs that the device keeps under group ids 1 to 15, created,
 * destroyed and listed through the HART-group register, and replaced all at once from a
 * group file (group_file.h holds the reading and checking of that file).
 */
#ifndef BRENMOOR_TOOL_GROUP_LOGIC_H
#define BRENMOOR_TOOL_GROUP_LOGIC_H

#include <stdint.h>
#include <stdio.h>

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

/* name not null: lists the group of that name; else id HART_GROUP_ID_ALL lists every
 * group, any other id that group. 0 or -1. */
int hart_group_query(const char *device, uint16_t id, const char *name);

/* Replaces every group of the device with the groups of the open group file; the caller
 * closes the file. 0 or -1. */
int hart_group_apply(const char *device, FILE *file);

#ifdef __cplusplus
}
#endif

#endif
