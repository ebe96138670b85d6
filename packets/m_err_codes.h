/* The status codes of the function layers: the `m_err` code space and its named codes. */
#ifndef BRENMOOR_PACKETS_M_ERR_CODES_H
#define BRENMOOR_PACKETS_M_ERR_CODES_H

#ifdef __cplusplus
extern "C" {
#endif

/* A status code; 0 (ME_OK) is success. */
typedef int m_err;

enum m_err_code {
    ME_OK = 0,
    ME_ERROR = 1,                /* "General error" */
    ME_BAD_PARAMS = 2,
    ME_CR_ERROR = 3,
    ME_NOT_IMPLEMENTED = 4,
    ME_SEM_LOCKED = 5,           /* "Semaphore locked" */
    ME_MEM_ERROR = 6,
    ME_GEARBOX_GW_STATUS_6 = 7,  /* gearbox gateway status 6; has no text of its own */
    ME_MAD_SEND_FAILED = 8,
    ME_UNKOWN_ACCESS_TYPE = 9,
    ME_UNSUPPORTED_DEVICE = 10,
    ME_UNSUPPORTED_OPERATION = 16,
    ME_UNSUPPORTED_ACCESS_TYPE = 17,
    ME_GMP_MAD_SET_TOO_LARGE = 18, /* a GMP MAD may only GET; the SET does not fit an SMP */

    /* Register access. 259 to 268 and 270 to 274 are the device's register statuses. */
    ME_REG_ACCESS_BAD_STATUS_ERR = 256,
    ME_REG_ACCESS_BAD_METHOD = 257,
    ME_REG_ACCESS_NOT_SUPPORTED = 258,
    ME_REG_ACCESS_DEV_BUSY = 259,
    ME_REG_ACCESS_VER_NOT_SUPP = 260,
    ME_REG_ACCESS_UNKNOWN_TLV = 261,
    ME_REG_ACCESS_REG_NOT_SUPP = 262,
    ME_REG_ACCESS_CLASS_NOT_SUPP = 263,
    ME_REG_ACCESS_METHOD_NOT_SUPP = 264,
    ME_REG_ACCESS_BAD_PARAM = 265,
    ME_REG_ACCESS_RES_NOT_AVLBL = 266,
    ME_REG_ACCESS_MSG_RECPT_ACK = 267,
    ME_REG_ACCESS_UNKNOWN_ERR = 268,
    ME_REG_ACCESS_SIZE_EXCEEDS_LIMIT = 269,
    ME_REG_ACCESS_CONF_CORRUPT = 270,
    ME_REG_ACCESS_LEN_TOO_SMALL = 271,
    ME_REG_ACCESS_BAD_CONFIG = 272,
    ME_REG_ACCESS_ERASE_EXCEEDED = 273,
    ME_REG_ACCESS_INTERNAL_ERROR = 274,

    /* ICMD command interface. 518 is never produced. */
    ME_ICMD_STATUS_CR_FAIL = 512,
    ME_ICMD_INVALID_OPCODE = 513,
    ME_ICMD_INVALID_CMD = 514,
    ME_ICMD_OPERATIONAL_ERROR = 515,
    ME_ICMD_BAD_PARAM = 516,
    ME_ICMD_BUSY = 517,
    ME_REG_ACCESS_ICMD_NOT_SUPPORTED = 519,
    ME_ICMD_STATUS_SEMAPHORE_TO = 520,
    ME_ICMD_STATUS_EXECUTE_TO = 521,
    ME_ICMD_STATUS_IFC_BUSY = 522,
    ME_ICMD_STATUS_ICMD_NOT_READY = 523,
    ME_ICMD_UNSUPPORTED_ICMD_VERSION = 524,
    ME_ICMD_UNKNOWN_STATUS = 525,
    ME_ICMD_ICM_NOT_AVAIL = 526,
    ME_ICMD_WRITE_PROTECT = 527,
    ME_ICMD_SIZE_EXCEEDS_LIMIT = 528,

    /* Tools command interface. 770 stays inside the interface: it is always mapped through
     * tools_cmdif_status_to_m_err before it leaves. */
    ME_CMDIF_BUSY = 768,
    ME_CMDIF_TOUT = 769,
    ME_CMDIF_BAD_STATUS = 770,
    ME_CMDIF_BAD_OP = 771,
    ME_CMDIF_NOT_SUPP = 772,
    ME_CMDIF_BAD_SYS = 773,
    ME_CMDIF_UNKN_TLV = 774,
    ME_CMDIF_RES_STATE = 775,
    ME_CMDIF_UNKN_STATUS = 776,

    /* MAD statuses, as translated by the MAD transport. */
    ME_MAD_BUSY = 0x400,
    ME_MAD_REDIRECT = 0x401,
    ME_MAD_BAD_VER = 0x402,
    ME_MAD_METHOD_NOT_SUPP = 0x403,
    ME_MAD_METHOD_ATTR_COMB_NOT_SUPP = 0x404,
    ME_MAD_BAD_DATA = 0x405,
    ME_MAD_GENERAL_ERR = 0x406
};

#ifdef __cplusplus
}
#endif

#endif
