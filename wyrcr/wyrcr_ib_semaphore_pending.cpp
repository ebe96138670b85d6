/*
 * Stand-ins for the in-band semaphore lock until the in-band MAD transport lands: no
 * device is taken to offer the lock, and a lock or release attempt fails without a key.
 * The transport's own definitions replace this file.
 */
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_ib_semaphore.h"

extern "C" {

int mib_semaphore_lock_vs_mad(mfile *handle, int, uint32_t, uint32_t, uint32_t *out_key, int *out_flag,
                              uint8_t *out_reply_byte, int) {
    if (out_key) *out_key = 0;
    if (out_flag) *out_flag = 0;
    if (out_reply_byte) *out_reply_byte = 0;
    return handle ? ME_MAD_SEND_FAILED : ME_BAD_PARAMS;
}

int mib_semaphore_lock_is_supported(mfile *) { return 0; }

}  // extern "C"
