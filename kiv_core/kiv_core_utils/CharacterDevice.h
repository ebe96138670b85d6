// Device nodes that an adapter or a driver is reached through are character devices (a
// driver's node, a pseudo-terminal, a serial adapter, a usbfs node). Anything else a name
// may point at (a regular file, a FIFO, a directory, a link to one of them) is refused
// before a byte is read from it or written to it.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_CHARACTERDEVICE_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_CHARACTERDEVICE_H

#ifdef __cplusplus
extern "C" {
#endif

// 0 when `path`, links followed, is a character device; otherwise the errno: ENODEV for a
// file of any other kind, the errno of the stat when the path cannot be examined.
int character_device_check(const char *path);

// Opens `path` with `flags` when it is a character device, and keeps it only when the node
// it got is one too (the name may have been changed in between): the descriptor, or -1 with
// errno (ENODEV for a file of another kind, the open's errno otherwise).
int open_character_device(const char *path, int flags);

// Opens `path` as open_character_device does and keeps it only when the node is a terminal
// (its line settings can be read): a serial adapter or a pseudo-terminal. Another character
// device (/dev/null, /dev/zero) is closed again before a byte is read from it or written to
// it: -1 with errno ENOTTY.
int open_terminal_device(const char *path, int flags);

#ifdef __cplusplus
}
#endif

#endif
