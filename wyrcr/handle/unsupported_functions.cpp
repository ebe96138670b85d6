// Handle functions this platform does not offer: device reset, and the LPC bus routines,
// since there is no LPC bus. Each keeps its interface and answers as the platform must.
#include <errno.h>

#include "wyrcr/wyrcr.h"

extern "C" {

int mhca_reset(mfile *) {
  errno = ENOTSUP;
  return -1;
}

void io_write(mfile *, uint32_t, uint32_t) {}
int init_lpc_regions(mfile *) { return 0; }
int is_in_region(mfile *, uint32_t, int) { return 0; }
int io_open_access(mfile *) { return -1; }
int io_close_access(mfile *) { return -1; }

}  // extern "C"
