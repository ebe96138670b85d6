// Internal helpers shared by the open, close and handle functions.
#ifndef BRENMOOR_WYRCR_MFILE_INTERNAL_H
#define BRENMOOR_WYRCR_MFILE_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stddef.h>

#include "wyrcr/wyrcr.h"

namespace wyrcr_handle {

// The process-wide forced I2C secondary address (set_force_i2c_address), -1 when none.
int forced_i2c_address();

// A zeroed handle with no descriptor or socket open yet (all -1); null with ENOMEM.
mfile *allocate_handle();

// An in-band handle: the in-band name flag on a local handle that holds its device object.
// A remote name may carry the flag, but its accesses travel to the server.
bool is_inband_handle(const mfile *handle);

// True when the handle's word and block accesses go to the address space it selects: a
// local handle whose gateway is in use with spaces 1, 2, 3 and the semaphore space
// (supported_spaces holds 0x10F), or a configuration file with the gateway's methods. A
// handle on the legacy window, a mapping or a driver without the gateway reaches CR space
// whatever space it names.
bool spaces_honoured(const mfile *handle);

// A copy of a device record's null-terminated name list (false when memory runs out, *to
// then null); destroy_ib_net_devs releases it.
bool copy_list(char **from, char ***to);

// Makes "/tmp" and "/tmp/quillon_lockfiles" (mode 0777) unless they exist: 0 when lock
// files may be made there; 1 / 2 for the directory that could not be made (errno set); 3
// when the lock directory is a link, not a directory or not root's (a warning is printed
// and the caller goes on without a lock file).
int prepare_lock_dir();
// Opens (creating it, mode 0777) a lock file read-only without following a link; the
// descriptor, or -1 with errno.
int open_lock_file(const char *path);

// Creates the BAR gateway's lock file "/tmp/quillon_lockfiles/<base name>_mem" and returns
// its descriptor; 0 (no lock file) when the lock directory is not to be trusted; -1
// (message printed) when the directories or the file cannot be made.
int create_bar_gw_lock(const char *node_path);

// Length of the text before `cut` in `name`; the cut must leave at least one character.
bool cut_length(const char *name, const char *cut, size_t *length);

// The check of a lost handle (mfile_mark_lost) that every access path makes before it
// touches the handle's road: true, with errno EIO, when the handle is lost and the step
// must fail at once. After allow_last_try (the close's one try to give the ICMD semaphore
// back) the road is tried again.
bool refuses_lost(const mfile *handle);
void allow_last_try(mfile *handle);

}  // namespace wyrcr_handle

#endif
