/*
 * Plain-function entry points of JTAG devices. korjtag_read and korjtag_write move one
 * 32-bit word by running the JTAG access script; discover_korjtag_devices lists the FTDI
 * adapters attached to the machine. No exception leaves them.
 */
#ifndef BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGWRAPPERC_H
#define BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGWRAPPERC_H

#include <stddef.h>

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
/* 0 when the configuration file names the install prefix that the access script lies
 * under (kiv_prefix_location in /etc/kiv/kiv.conf); else -1 with the configuration
 * reader's reason, which says whether the file or the key is missing, in `why` (cut to
 * why_size bytes with its NUL, no line end). The script itself is not looked for. */
int korjtag_script_configured(char *why, size_t why_size);
/* The number of distinct serial numbers among the listed FTDI devices, or -1. */
int discover_korjtag_devices(void);

#ifdef __cplusplus
}
#endif

#endif
