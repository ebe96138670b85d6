/*
 * Status codes of the device access library.
 *
 * Every function of the plain-function layers reports the outcome of a device access as one
 * integer code (`m_err`): 0 is success, every other value names one failure. The codes travel
 * unchanged up to the caller. The code space itself lies in packets/m_err_codes.h, below
 * the object layer that reports codes too; this header adds the text of every code, the
 * folding of the device's own access-register status into the code space, and the tables by
 * which the command interfaces turn their hardware statuses into codes.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_ERR_H
#define BRENMOOR_WYRCR_WYRCR_ERR_H

#include "packets/m_err_codes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The fixed text of a code; "Unknown error code" for a code without one. Never null. */
const char *m_err2str(int code);

/* The same text, under the name the register-access wrappers export. */
const char *reg_access_err2str(int code);

/*
 * Folds the device's status of an access-register operation (the 7-bit status field of the
 * operation TLV) into the code space: 1 to 9 give 259 to 267, 0x20 272, 0x21 273, 0x22 270,
 * 0x24 271, 0x70 274; 0, every other status up to 112 and every status above 112 give 268.
 * The status is taken as unsigned, so a negative value is a huge one and gives 268.
 */
int return_by_reg_status(int status);

/* ICMD status (bits 8 to 15 of the control word): 0 -> 0, 1..5 -> 513..517, 6 -> 526,
 * 7 -> 527, anything higher -> 525. */
int icmd_status_to_m_err(unsigned int status);

/* Gearbox command gateway status (bits 28 to 30 of its control word): 0 -> 0, 1 -> 1,
 * 2 -> 9, 3 -> 516, 4 and 5 -> 525, 6 -> 7, 7 -> 519. A value beyond the 3 bits -> 525. */
int gearbox_gw_status_to_m_err(unsigned int status);

/* Tools command interface status (bits 24 to 31 of its go and status word): 0 -> 0,
 * 1 -> 768, 2 -> 771, 3 -> 774, 4 -> 773, 9 -> 775, anything else -> 776. */
int tools_cmdif_status_to_m_err(unsigned int status);

/* Inner status of a gearbox register access through the MDDT wrapper: 0 -> 0, 1 -> 259,
 * 4 -> 258, 7 -> 265, 0x70 -> 274, anything else -> 268. */
int mddt_inner_status_to_m_err(unsigned int status);

#ifdef __cplusplus
}
#endif

#endif
