/*
 * Typed register access: for each register the library knows, reg_access_ and the
 * register's name gives a GET (method 1) or SET (method 2) of the register's layout
 * structure. The caller hands a filled structure; afterwards it holds the device's reply
 * (also when the access failed: then it holds what the access left in the image).
 *
 * Results are status codes of wyrcr_err.h: 0 success, 257 a method the register does not
 * accept, 6 no memory for the image, 2 a null structure, otherwise maccess_reg's code
 * (which has already folded the device's register status in).
 *
 * reg_access_err2str (the text of a code) is declared in wyrcr/wyrcr_err.h.
 */
#ifndef BRENMOOR_REG_ACCESS_REG_ACCESS_H
#define BRENMOOR_REG_ACCESS_REG_ACCESS_H

#include "tools_layouts/reg_access_hca_layouts.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Zva registers (GET and SET each) ---- */

/* 0xC011, 128-byte image: the NIC capability register (cap_group selects the group). */
int reg_access_nic_cap_ext(mfile *mf, int method, reg_access_hca_nic_cap_ext_reg_ext *reg);
/* 0xC012, 256-byte image: one HART group. */
int reg_access_nic_zva_hart_group(mfile *mf, int method, reg_access_hca_nic_zva_hart_group_reg_ext *reg);
/* 0xC013, 64-byte image: Zva performance data. */
int reg_access_nic_zva_perf(mfile *mf, int method, reg_access_hca_nic_zva_perf_reg_ext *reg);
/* 0xC014, 64-byte image: Zva performance counting control. */
int reg_access_nic_zva_perf_ctrl(mfile *mf, int method, reg_access_hca_nic_zva_perf_ctrl_reg_ext *reg);
/* 0xC015, 768-byte image: one HART partition. */
int reg_access_nic_zva_hart_partition(mfile *mf, int method, reg_access_hca_nic_zva_hart_partition_reg_ext *reg);

/* ---- Module registers ---- */

/* 0x9014, 148-byte image: module (cable) information access, GET and SET; on a GPU
 * switch-driver handle the structure itself goes to the device object. */
int reg_access_mcia(mfile *mf, int method, reg_access_hca_mcia_ext *reg);

#ifdef __cplusplus
}
#endif

#endif
