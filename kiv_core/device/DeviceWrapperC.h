/*
 * Plain-function entry points through which the function layers reach device objects.
 * The device object travels as an opaque pointer. No failure of the object layer crosses
 * these functions: init_device gives 0, destroy_device 0, the others -1; a null device
 * object is refused with the same values.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICEWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICEWRAPPERC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Builds the device object for `name` into *device (null when no class serves the name)
 * and returns its communication type, or 0. On a failure *device is left as it was; when
 * the object could not open its node, errno is the open's (ENOTTY: the node of an adapter
 * reached over a serial line is not a terminal). */
int init_device(const char *name, void **device);
/* Deletes the device object; null is ignored. Always 0. */
int destroy_device(void *device);
/* Access-register SET / GET of `length` bytes with the register id cut to 16 bits; the
 * device's result (0 success), or -1. */
int reg_access_send(unsigned char *data, unsigned length, unsigned register_id, int *status,
                    void *device);
int reg_access_get(unsigned char *data, unsigned length, unsigned register_id, int *status,
                   void *device);
/* Address-space read / write of `length` bytes; the device's result, or -1. */
int config_space_access_read(unsigned address, unsigned length, unsigned *data, void *device);
int config_space_access_write(unsigned address, unsigned length, unsigned *data, void *device);

#ifdef __cplusplus
}
#endif

#endif
