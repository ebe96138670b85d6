/*
 * Entry points shared by the access roads that have no header of their own.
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

/* Active-tile map of the one device kind that has it (nothing for other devices). */
void map_active_tiles(mfile *handle);

#ifdef __cplusplus
}
#endif

#endif
