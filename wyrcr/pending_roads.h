/*
 * Entry points of access roads that are not built yet: in-band names. Each is defined in
 * pending_roads.cpp as a stand-in that fails with ENOTSUP (or with the road's own failure
 * value); the road that lands deletes its stand-in there and defines the function in its own
 * file with the same signature.
 */
#ifndef BRENMOOR_WYRCR_PENDING_ROADS_H
#define BRENMOOR_WYRCR_PENDING_ROADS_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/wyrcr_mem_ops.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/wyrcr_ul_com.h"

#ifdef __cplusplus
extern "C" {
#endif

/* In-band names. */
int is_valid_ib_device_name(const char *name);

/* Active-tile map of the one device kind that has it (nothing for other devices). */
void map_active_tiles(mfile *handle);

#ifdef __cplusplus
}
#endif

#endif
