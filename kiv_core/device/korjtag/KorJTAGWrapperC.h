/*
 * Plain-function entry points of JTAG devices. korjtag_read and korjtag_write move one
 * 32-bit word by running the JTAG access script; discover_korjtag_devices lists the FTDI
 * adapters attached to the machine. No exception leaves them.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGWRAPPERC_H

#ifdef __cplusplus
extern "C" {
#endif

/* 4 when the script printed a number and nothing else (stored in *value, low 32 bits),
 * else 0. A line that is not wholly a number still stores what it began with and is
 * echoed to standard output. */
int korjtag_read(unsigned device, unsigned address, unsigned *value);
/* 4 when the script printed nothing, else 0 (a printed line is echoed after
 * "jtag write command failed: "). */
int korjtag_write(unsigned device, unsigned address, unsigned value);
/* The number of distinct serial numbers among the listed FTDI devices, or -1. */
int discover_korjtag_devices(void);

#ifdef __cplusplus
}
#endif

#endif
