/*
 * Plain-function entry points of the in-band device object: the register-access capability
 * tests, the configuration-space bytes per MAD, a software reset and raw 64-byte SMPs. The
 * device argument is the handle's in-band device object. No exception leaves them.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_IB_IBDEVICEWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_IB_IBDEVICEWRAPPERC_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when the node carries register accesses of `method` by vendor GMP (never for SET), else
 * 0; 0 on failure. */
int is_gmp_supported(int method, void *device);
/* 1 when the node carries register accesses by class-0x0A MAD, else 0; 0 on failure. */
int is_class_a_supported(int method, void *device);
/* The question of is_gmp_supported (class_a 0) or is_class_a_supported (class_a 1), told
 * apart from one the node left unanswered: 0 with *supported 1 or 0; 8 (ME_MAD_SEND_FAILED)
 * when the node did not answer it; -1 on failure (not an in-band device object). */
int query_reg_access_capability(int method, int class_a, void *device, int *supported);
/* 1 when the node is reached by directed route ("ibdr-"), which carries SMPs only: both
 * capability questions then answer 0 without a MAD. 0 for a LID route and on failure. */
int is_ib_directed_route(void *device);
/* Configuration-space bytes per MAD: 224 or 56. */
int get_ib_max_chunk_size(void *device);
/* The reset MAD's status (0 answered, 8 not), -1 when the node refuses the reset. */
int reset_ib_device(void *device);
/* A SubnSet / SubnGet of the 64 bytes at `data`, which receive the answer: 0, 8 not
 * answered, 0x400 to 0x406 a MAD status, -1 on failure. */
int mad_set(unsigned char *data, int attribute_id, int attribute_modifier, void *device);
int mad_get(unsigned char *data, int attribute_id, int attribute_modifier, void *device);

#ifdef __cplusplus
}
#endif

#endif
