// Helpers shared by the user-level files.
#ifndef BRENMOOR_WYRCR_UL_INTERNAL_H
#define BRENMOOR_WYRCR_UL_INTERNAL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include "wyrcr/handle/open_steps.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace wyrcr_ul {

// Length of the mapping of a mapped handle.
constexpr uint32_t kMapLength = 0x100000;
// Reads of a flush word before a flush is given up.
constexpr int kFlushPolls = 0x10000;

// True when the hardware-id word belongs to the adapter family that needs the write-flush
// workaround.
bool needs_write_flush(uint32_t id_word);

// The (domain, bus, device, function) text "%4.4x:%2.2x:%2.2x.%1.1x".
void format_address(char *out, size_t size, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);

// The address named by a configuration or resource path. The path must be exactly one of
// the forms, so that the address checked, locked and recorded is the one whose file is
// opened: a path that goes on past the address's own file (a "..", a further name) is no
// path of that address.
bool address_from_path(const char *path, uint32_t *domain, uint32_t *bus, uint32_t *device, uint32_t *function);

// Sets a configuration-file handle up for the legacy two-register window: finds out whether
// the address register reads back and installs the window's methods.
void use_legacy_window(mfile *handle);

}  // namespace wyrcr_ul

#endif
