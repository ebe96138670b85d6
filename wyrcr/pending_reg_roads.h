/*
 * Entry points that the register access path calls on roads that are not built yet: the
 * in-band MAD capability tests. Each is defined in pending_reg_roads.cpp as a stand-in that
 * answers "not supported" the way its road reports it; the road that lands deletes its
 * stand-in there and defines the function in its own file with the same signature (moving
 * the declaration into its own header).
 */
#ifndef BRENMOOR_WYRCR_PENDING_REG_ROADS_H
#define BRENMOOR_WYRCR_PENDING_REG_ROADS_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"

#ifdef __cplusplus
extern "C" {
#endif

/* In-band device object: 1 when it carries the method by GMP (class 0x0A) MAD, else 0.
 * Stand-ins: 0. */
int is_gmp_supported(int method, void *device);
int is_class_a_supported(int method, void *device);

#ifdef __cplusplus
}
#endif

#endif
