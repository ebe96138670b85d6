/*
 * In-band InfiniBand handles: raw 64-byte SMPs through the handle's in-band device object,
 * the semaphore-lock SMP (attribute 0xFF53) and its data, the check of in-band device names
 * and the software reset of an in-band node.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_IB_RES_MGT_H
#define BRENMOOR_WYRCR_WYRCR_IB_RES_MGT_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_ib_semaphore.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Methods of send_smp and cordlet_send_smp: 2 sends a Set, any other a Get. Not the
 * numbering of the lock SMP (SEMAPHORE_LOCK_METHOD_SET is 1). */
#define IB_SMP_METHOD_GET 1
#define IB_SMP_METHOD_SET 2

/* Bytes of SMP data every send carries and receives. */
#define IB_SMP_DATA_SIZE 64
/* The vendor-specific attribute of the semaphore lock. */
#define IB_SEMAPHORE_LOCK_ATTRIBUTE 0xFF53

/* The semaphore-lock SMP data as host values. */
typedef struct semaphore_lock_cmd {
  uint8_t max_semaphore_address; /* reply: nonzero when the node offers the lock */
  uint8_t reply_byte;            /* reply only */
  uint8_t flag;                  /* reply only, one bit */
  uint16_t semaphore_address;    /* request */
  uint8_t operation;             /* request: SEMAPHORE_LOCK_OP_*, two bits */
  uint32_t lock_key;             /* request: key to release; reply: key of the held lock */
} semaphore_lock_cmd;

/* The record's fields into / out of SMP data of at least 12 bytes (big-endian fields;
 * bits of the data outside the fields are left as they are by the pack). */
void semaphore_lock_cmd_pack(const semaphore_lock_cmd *record, uint8_t *buffer);
void semaphore_lock_cmd_unpack(semaphore_lock_cmd *record, const uint8_t *buffer);

/* A SubnSet (IB_SMP_METHOD_SET) or SubnGet of the 64 bytes at data, which receive the
 * answer: 0, 8 not answered, 0x400 to 0x406 a MAD status, -1 when the handle's device
 * object cannot send; ME_BAD_PARAMS for a null handle or data. */
int send_smp(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier,
             int method);
int send_smp_set(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier);
int send_smp_get(mfile *handle, uint8_t *data, uint32_t attribute_id, uint32_t attribute_modifier);

/* The lock SMP of data: SEMAPHORE_LOCK_METHOD_SET as a Set, any other method as a Get. */
int send_semaphore_lock_smp(mfile *handle, uint8_t *data, int method);

/* send_smp for a handle that may still lack its device object: one is made from the
 * handle's device record first. Without a device object nothing is sent and the result is
 * -1. */
int cordlet_send_smp(mfile *handle, uint8_t *data, uint32_t attribute_id,
                     uint32_t attribute_modifier, int method);

/* Software reset of an in-band node: the reset's result; -1 with errno EPERM for any other
 * handle. */
int msw_reset(mfile *handle);

/* 1 when the name holds "lid-" (else "ibdr-") followed by a number that ends at ',', '.' or
 * the end of the name; else 0. */
int is_valid_ib_device_name(const char *name);

#ifdef __cplusplus
}
#endif

#endif
