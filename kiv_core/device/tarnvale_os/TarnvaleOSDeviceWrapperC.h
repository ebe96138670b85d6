/*
 * Plain-function entry point of the switch-OS device object.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSDEVICEWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSDEVICEWRAPPERC_H

#ifdef __cplusplus
extern "C" {
#endif

/* The largest register image in bytes that the switch-OS device object `device` accepts:
 * 4 times the 32-bit words its register library reports, or 44 when the library does not
 * report them (or for a null device). No exception crosses this function. */
int get_register_maximum_size(void *device);

#ifdef __cplusplus
}
#endif

#endif
