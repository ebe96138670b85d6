/*
 * Plain-function entry points of the USB-to-I2C adapters. The device object travels as an
 * opaque pointer, always the last argument; it is used only when it is an adapter object.
 * No failure of the object layer crosses these functions: the ones with a result give 1
 * (0 on success), the two without one swallow it. A failed call writes nothing into the
 * caller's data buffer, scan map or frequency code.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_USBDEVICEWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_USBDEVICEWRAPPERC_H

#ifdef __cplusplus
extern "C" {
#endif

int wyrusb_access_set_frequency(unsigned code, void *device);
int wyrusb_access_get_frequency(int *code, void *device);
/* Marks every answering 7-bit address of the 128-entry map with 1; the caller clears it. */
int wyrusb_detect(unsigned char *map, void *device);
void wyrusb_set_i2c_address_width(unsigned width, void *device);
int wyrusb_read(unsigned offset, unsigned length, unsigned *data, void *device);
int wyrusb_write(unsigned offset, unsigned length, unsigned *data, void *device);
int wyrusb_get_version(unsigned *major, unsigned *minor, void *device);
int wyrusb_get_serial_number(unsigned *serial, void *device);
void wyrusb_update_slave_address(unsigned char address, void *device);
/* 1 when the adapter behind `device` has gone away (unplugged, its node hung up): no later
 * call on it can succeed; 0 otherwise, also for a missing or other kind of object. */
int wyrusb_device_lost(void *device);

#ifdef __cplusplus
}
#endif

#endif
