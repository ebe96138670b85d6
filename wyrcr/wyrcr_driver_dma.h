/*
 * DMA memory of driver-node handles: the driver's memory properties (the address and size
 * of the handle's DMA page) and data moved into and out of that page by driver request, so
 * that ICMD mailboxes can travel by DMA.
 */
#ifndef BRENMOOR_WYRCR_WYRCR_DRIVER_DMA_H
#define BRENMOOR_WYRCR_WYRCR_DRIVER_DMA_H

#include <stdint.h>

#include "wyrcr/wyrcr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the driver's memory-properties record the handle keeps. */
#define WYRCR_MEM_PROPS_SIZE 512
/* Bytes one DMA page request moves at most. */
#define WYRCR_DMA_CHUNK_SIZE 1024

/* The DMA page of a handle. */
typedef struct mem_props_t {
  uint64_t dma_address; /* physical address of the page */
  uint32_t dma_size;    /* its size in bytes */
} mem_props_t;

/* Reads the driver's memory properties into handle->mem_props (null when the driver does
 * not answer). Nothing for a null or user-level handle. */
void init_mem_ops(mfile *handle);

/* Frees handle->mem_props and clears it. */
void close_mem_ops(mfile *handle);

/* The DMA page of index 0: 0 with *out filled; ME_UNSUPPORTED_OPERATION for a null handle
 * or one without memory properties; ME_BAD_PARAMS for another index or a null out. */
int get_mem_props(mfile *handle, int index, mem_props_t *out);

/* Moves size bytes between data and the DMA page at offset (write nonzero: into the
 * page), in requests of at most 1024 bytes. 0 (also for size 0); 1 when a request failed
 * (earlier chunks stay moved); ME_UNSUPPORTED_OPERATION for a user-level or null handle;
 * ME_BAD_PARAMS for a negative size, a null data pointer or a range past 4 GiB. */
int wyrcr_memaccess(mfile *handle, uint32_t offset, int size, uint8_t *data, int write, uint32_t selector);

#ifdef __cplusplus
}
#endif

#endif
