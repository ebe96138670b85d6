/*
 * Opening and closing a device handle of the tool. A device that cannot be opened is told
 * on standard output; a handle whose road to the device was lost on the way (a cut
 * connection, an adapter unplugged) is told before it is closed, so a failure the run
 * reports names its cause; so is a device that left a register access unanswered (an in-band
 * node that does not answer) and a register larger than an in-band directed route carries.
 */
#ifndef BRENMOOR_TOOL_DEVICE_HANDLE_H
#define BRENMOOR_TOOL_DEVICE_HANDLE_H

#ifndef BRENMOOR_INSIDE_TOOL
#error "this header is internal to the brenmoor command's library"
#endif

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Opens device. When it cannot be opened (or device is null), prints lead (unless null) and
 * "Inaccessible/no privileges/invalid device: <device>" on a line, and gives null. */
mfile *open_device(const char *device, const char *lead);

/* Prints "<what was lost>: <device>" when the handle was lost, else "The device does not
 * answer: <device>" when an access went unanswered; then, on a directed route that refused a
 * register as too large, "A directed route carries registers of at most <limit> bytes:
 * <device>"; then closes it. Each of those lines starts a line of its own, after a listing
 * that left its line open too (end_listing_line). */
void close_device(mfile *handle, const char *device);

#ifdef __cplusplus
}
#endif

#endif
