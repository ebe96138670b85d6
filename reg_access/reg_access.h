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

#include "tools_layouts/pyral_layouts.h"
#include "tools_layouts/reg_access_hca_layouts.h"
#include "tools_layouts/reg_access_switch_layouts.h"
#include "tools_layouts/tools_layouts.h"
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

/* ---- Switch access registers (GET and SET each; register id, image size) ---- */

int reg_access_mddt(mfile *mf, int method, reg_access_switch_mddt_reg_ext *reg);   /* 0x9160, 272 */
int reg_access_mddq(mfile *mf, int method, reg_access_switch_mddq_ext *reg);       /* 0x9161, 48 */
int reg_access_pmaos(mfile *mf, int method, reg_access_switch_pmaos_reg_ext *reg); /* 0x5012, 16 */
int reg_access_icam(mfile *mf, int method, reg_access_switch_icam_reg_ext *reg);   /* 0x387F, 24 */
/* 0x38F0, 1040: larger than the ICMD (812), tools interface (268) and GPU switch-driver (200)
 * roads take, so there it ends with 269 and nothing is sent. */
int reg_access_icsr(mfile *mf, int method, reg_access_switch_icsr_ext *reg);
int reg_access_mtcq(mfile *mf, int method, reg_access_switch_mtcq_reg_ext *reg); /* 0x9065, 112 */
int reg_access_mdsr(mfile *mf, int method, reg_access_switch_mdsr_reg_ext *reg); /* 0x9110, 48 */
int reg_access_mkdc(mfile *mf, int method, reg_access_switch_mkdc_reg_ext *reg); /* 0x9066, 44 */
int reg_access_mrsr(mfile *mf, int method, reg_access_switch_mrsr_ext *reg);     /* 0x9023, 8 */

/* ---- Firmware component update (GET and SET each; register id, image size) ---- */

int reg_access_mcam(mfile *mf, int method, reg_access_hca_mcam_reg_ext *reg); /* 0x907F, 72 */
int reg_access_mcc(mfile *mf, int method, reg_access_hca_mcc_reg_ext *reg);   /* 0x9062, 32 */
int reg_access_mcda(mfile *mf, int method, reg_access_hca_mcda_reg_ext *reg); /* 0x9063, 144 */
int reg_access_mqis(mfile *mf, int method, reg_access_hca_mqis_reg_ext *reg); /* 0x9064, 24 */
/* 0x9060, 16. reg_access_mcqs runs reg_access_mcqs_inner and then, whatever it returned,
 * while MCQS_DEBUG is set writes "-I- MCQS: Recieved data --" and the structure's dump to
 * standard output; it returns the inner result. */
int reg_access_mcqs_inner(mfile *mf, int method, reg_access_hca_mcqs_reg_ext *reg);
int reg_access_mcqs(mfile *mf, int method, reg_access_hca_mcqs_reg_ext *reg);
/* 0x9061, 148. The data block unpacked is the one the reply's info_type selects. The outer
 * wrapper traces as reg_access_mcqs does, under MCQI_DEBUG. */
int reg_access_mcqi_inner(mfile *mf, int method, reg_access_hca_mcqi_reg_ext *reg);
int reg_access_mcqi(mfile *mf, int method, reg_access_hca_mcqi_reg_ext *reg);

/* ---- Adapter port, module, configuration, trace and flash registers (register id, image
 * size; GET and SET unless noted) ---- */

int reg_access_pcnr(mfile *mf, int method, reg_access_hca_pcnr_reg_ext *reg);         /* 0x5050, 12 */
int reg_access_paos(mfile *mf, int method, reg_access_hca_paos_reg_ext *reg);         /* 0x5006, 16 */
int reg_access_ptys(mfile *mf, int method, reg_access_hca_ptys_reg_ext *reg);         /* 0x5004, 64 */
int reg_access_pmlp(mfile *mf, int method, reg_access_hca_pmlp_reg_ext *reg);         /* 0x5002, 64 */
int reg_access_mtmp(mfile *mf, int method, reg_access_hca_mtmp_ext *reg);             /* 0x900A, 32 */
int reg_access_mtcap(mfile *mf, int method, reg_access_hca_mtcap_ext *reg);           /* 0x9009, 16 */
int reg_access_mpcir(mfile *mf, int method, reg_access_hca_mpcir_ext *reg);           /* 0x905A, 16 */
int reg_access_mmdio(mfile *mf, int method, reg_access_hca_mmdio_ext *reg);           /* 0x9017, 12, SET only */
int reg_access_mnvgc(mfile *mf, int method, reg_access_hca_mnvgc_reg_ext *reg);       /* 0x9034, 16, GET only */
int reg_access_mnvqc(mfile *mf, int method, reg_access_hca_mnvqc_reg_ext *reg);       /* 0x9030, 8, GET only */
int reg_access_mnvdi(mfile *mf, int method, reg_access_hca_mnvdi_reg_ext *reg);       /* 0x9025, 12, SET only */
int reg_access_mnvia(mfile *mf, int method, reg_access_hca_mnvia_reg_ext *reg);       /* 0x9033, 8, SET only */
int reg_access_mtrc_cap(mfile *mf, int method, reg_access_hca_mtrc_cap_reg_ext *reg); /* 0x9040, 132 */
/* 0x9042, 720: string_db_data points at the caller's read_size bytes. Larger than the GPU
 * switch-driver road takes (200): there it ends with 269 and nothing is handed over. */
int reg_access_mtrc_stdb(mfile *mf, int method, reg_access_hca_mtrc_stdb_reg_ext *reg);
int reg_access_mfbe(mfile *mf, int method, reg_access_hca_mfbe_reg_ext *reg);     /* 0x9012, 12 */
int reg_access_mfpa(mfile *mf, int method, reg_access_hca_mfpa_reg_ext *reg);     /* 0x9010, 32 */
int reg_access_mfpa_new(mfile *mf, int method, reg_access_hca_mfpa_reg_ext *reg); /* as reg_access_mfpa */
int reg_access_mfsv(mfile *mf, int method, reg_access_hca_mfsv_reg_ext *reg);     /* 0x9115, 48 */
int reg_access_mfrl(mfile *mf, int method, reg_access_hca_mfrl_reg_ext *reg);     /* 0x9028, 8 */
int reg_access_mfmc(mfile *mf, int method, reg_access_hca_mfmc_reg_ext *reg);     /* 0x9013, 28 */
/* 0x9020, 160. A null handle gives 10 before anything else; on a switch-OS handle the
 * payload (and read and write size) is the smaller of 160 and mget_max_reg_size. */
int reg_access_mgir(mfile *mf, int method, reg_access_hca_mgir_ext *reg);
/* 0x9011, 268. The payload is 12 + size: a GET writes 12 bytes and reads the payload, a SET
 * the reverse. A size above 256 gives 2 and nothing is sent. */
int reg_access_mfba(mfile *mf, int method, reg_access_hca_mfba_reg_ext *reg);
/* 0xC000, 256. While DUMP_DEBUG is set, "beofre send" and the request's dump go to standard
 * output before anything else (also before the method test). Beyond the GPU switch-driver
 * road's 200 bytes: 269 there. */
int reg_access_res_dump(mfile *mf, int method, reg_access_hca_resource_dump_ext *reg);

/* Reads read_size bytes of string database string_db_index into buffer through GETs of
 * MTRC_STDB of 704 bytes each, at start offsets 0, 704, ...; a last rest is read only when
 * it is a nonzero multiple of 64. The first failing step's code is returned (the bytes of
 * the steps before it stay in buffer); 6 with "Failed to allocate memory" on standard
 * error when a step's data area cannot be had. */
int reg_access_mtrc_stdb_wrapper(mfile *mf, uint32_t read_size, uint32_t string_db_index, uint8_t *buffer);

#ifdef __cplusplus
}
#endif

/* ---- NV configuration and firmware access registers (register id, image size) ---- */

#include "tools_layouts/plvfw_layouts.h"
#include "tools_layouts/tools_open_layouts.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0x9024, 268: the payload is the 12-byte NV header and the header's length in data bytes;
 * GET sends the header and reads the payload, SET sends the payload and reads the header.
 * A length above 256 (the image's data bytes) gives 2 and nothing is sent. */
int reg_access_mnvda(mfile *mf, int method, tools_open_mnvda *reg);
/* GET only; *reg_status receives the device's register status. */
int reg_access_mnvgn(mfile *mf, int method, tools_open_mnvgn *reg, int *reg_status); /* 0x9035, 156 */
int reg_access_mgnle(mfile *mf, int method, tools_open_mgnle *reg, int *reg_status); /* 0x9036, 172 */
int reg_access_mirc(mfile *mf, int method, tools_open_mirc_reg *reg);                /* 0x9162, 8 */
int reg_access_mvts(mfile *mf, int method, tools_open_mvts *reg);                    /* 0x902C, 20 */
int reg_access_mcdd(mfile *mf, int method, tools_open_mcdd_reg *reg);                /* 0x905C, 32 */
int reg_access_secure_host(mfile *mf, int method, tools_open_mlock *reg);            /* 0x402D, 16 */
int reg_access_mfai(mfile *mf, int method, plvfw_register_mfai *reg);                /* 0x9029, 16, SET only */

/* ---- Management registers of the tools database (GET and SET each) ---- */

/* 0x901F, 44-byte image: JTAG transactions. The payload, read and write size follow the
 * size member: 8 when it is 0, else size raised to a multiple of 4, plus 4. A size above
 * 40 (the transactions the image holds) returns 2 before any access. */
int reg_access_mjtag(mfile *mf, int method, tools_mjtag *reg);
int reg_access_mgpir(mfile *mf, int method, tools_mgpir *reg); /* 0x9100, 160 */
int reg_access_mdfcr(mfile *mf, int method, tools_mdfcr *reg); /* 0x9101, 96 */
int reg_access_mdrcr(mfile *mf, int method, tools_mdrcr *reg); /* 0x9102, 48 */

/* ---- Switch shared-buffer, router and port-counter registers (GET and SET each;
 * register id, image size) ---- */

int reg_access_ritr(mfile *mf, int method, pyral_ritr *reg); /* 0x8002, 68 */
int reg_access_sbpr(mfile *mf, int method, pyral_sbpr *reg); /* 0xB001, 20 */
int reg_access_sbcm(mfile *mf, int method, pyral_sbcm *reg); /* 0xB002, 40 */
int reg_access_sbpm(mfile *mf, int method, pyral_sbpm *reg); /* 0xB003, 40 */
int reg_access_sbmm(mfile *mf, int method, pyral_sbmm *reg); /* 0xB004, 40 */
/* 0x800B, 256. The reply's counter_handle.counter_set_type chooses the counter set that is
 * unpacked (pyral_ricnt_unpack_with_union). */
int reg_access_ricnt(mfile *mf, int method, pyral_ricnt *reg);
/* 0x5008, 256. The reply's grp chooses the counter group that is unpacked
 * (pyral_ppcnt_reg_unpack_with_union). */
int reg_access_ppcnt(mfile *mf, int method, pyral_ppcnt_reg *reg);
/* The generated unpack, then the counter set from image byte 8 into the union member the
 * selector names: counter_set_type 9 minimal, 10 all_separated, 11 mpls_separated,
 * 12 ipv4_separated; grp 0, 1, 2, 3, 5, 16, 17 the seven Ethernet counter groups. Other
 * values add nothing. Packing has no counterpart: a packed structure carries the union's
 * last member only. */
void pyral_ricnt_unpack_with_union(pyral_ricnt *reg, const uint8_t *image);
void pyral_ppcnt_reg_unpack_with_union(pyral_ppcnt_reg *reg, const uint8_t *image);

#ifdef __cplusplus
}
#endif

#endif
