/*
 * The in-band semaphore lock of the ICMD interface: a vendor-specific SMP (attribute
 * 0xFF53) that in-band handles use instead of a semaphore word. The SMP travels through the
 * handle's in-band device object (wyrcr_ib_res_mgt.h).
 */
#ifndef BRENMOOR_WYRCR_WYRCR_IB_SEMAPHORE_H
#define BRENMOOR_WYRCR_WYRCR_IB_SEMAPHORE_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operations of the lock. */
#define SEMAPHORE_LOCK_OP_QUERY 0
#define SEMAPHORE_LOCK_OP_LOCK 1
#define SEMAPHORE_LOCK_OP_RELEASE 3

/* Methods of the lock SMP: 1 sends a Set, any other a Get. Not the numbering of send_smp,
 * where 2 is the Set (IB_SMP_METHOD_SET). */
#define SEMAPHORE_LOCK_METHOD_SET 1
#define SEMAPHORE_LOCK_METHOD_GET 0

/* One lock operation; out_key receives the key of the held lock (0 when none). The send's
 * status (0 or 0x400 are successes for the ICMD interface). */
int mib_semaphore_lock_vs_mad(mfile *handle, int operation, uint32_t semaphore_address, uint32_t key,
                              uint32_t *out_key, int *out_flag, uint8_t *out_reply_byte, int method);

/* 1 when the device offers the VS-MAD semaphore, else 0. */
int mib_semaphore_lock_is_supported(mfile *handle);

#ifdef __cplusplus
}
#endif

#endif
