/*
 * The read of one HART group by its id, on which the group operations and the reads that
 * settle a lost reply both stand.
 */
#ifndef BRENMOOR_TOOL_GROUP_READ_H
#define BRENMOOR_TOOL_GROUP_READ_H

#include <stdint.h>

#include "reg_access/reg_access.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Reads the group of that id into reg (GET), setting only hart_group_id: the other request
 * fields stay as the previous reply left them. The register status (0 when the group
 * exists). */
int hart_group_get(mfile *handle, uint16_t id, reg_access_hca_nic_zva_hart_group_reg_ext *reg);

#ifdef __cplusplus
}
#endif

#endif
