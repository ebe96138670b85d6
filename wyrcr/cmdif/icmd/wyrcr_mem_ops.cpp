/*
 * DMA memory of driver-node handles, by the driver's memory-properties and DMA-page
 * requests on the handle's node.
 */
#include "wyrcr/wyrcr_mem_ops.h"

#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/zun_driver_ioctl.h"

extern "C" {

// Replaces the handle's stored properties record. The old copy goes first, so a failed request or
// allocation leaves mem_props null, which get_mem_props answers with ME_UNSUPPORTED_OPERATION. A
// handle with ul_ctx returns before that and keeps what it had.
void init_mem_ops(mfile *handle) {
  if (!handle || handle->ul_ctx) return;
  close_mem_ops(handle);
  struct zun_mem_props record;
  memset(&record, 0, sizeof record);
  if (plat_ioctl(handle->fd, ZUN_IOC_MEM_PROPS, &record) < 0) return;
  void *copy = malloc(sizeof record);
  if (!copy) return;
  memcpy(copy, &record, sizeof record);
  handle->mem_props = copy;
}

void close_mem_ops(mfile *handle) {
  if (!handle) return;
  free(handle->mem_props);
  // Cleared so that a second close frees null, which does nothing.
  handle->mem_props = NULL;
}

int get_mem_props(mfile *handle, int index, mem_props_t *out) {
  if (!handle || !handle->mem_props) return ME_UNSUPPORTED_OPERATION;
  if (index != 0 || !out) return ME_BAD_PARAMS;
  struct zun_mem_props record;
  memcpy(&record, handle->mem_props, sizeof record);
  out->dma_address = record.dma_address;
  out->dma_size = record.dma_size;
  return ME_OK;
}

// Moves the data in pieces of at most WYRCR_DMA_CHUNK_SIZE bytes, one driver request each; size 0
// makes no request.
int wyrcr_memaccess(mfile *handle, uint32_t offset, int size, uint8_t *data, int write, uint32_t selector) {
  if (!handle || handle->ul_ctx) return ME_UNSUPPORTED_OPERATION;
  if (size < 0 || (size > 0 && !data)) return ME_BAD_PARAMS;
  // Summed in 64 bits so it cannot wrap: offset 0xFFFFFFFF with size 1 passes, with size 2 it is
  // refused.
  if (static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) > UINT32_MAX + 1ULL) return ME_BAD_PARAMS;
  int done = 0;
  while (done < size) {
    const int chunk = size - done < WYRCR_DMA_CHUNK_SIZE ? size - done : WYRCR_DMA_CHUNK_SIZE;
    struct zun_dma_page_access record;
    memset(&record, 0, sizeof record);
    record.selector = selector;
    record.direction = write ? 1 : 0;
    record.offset = offset + static_cast<uint32_t>(done);
    record.size = static_cast<uint32_t>(chunk);
    if (write) memcpy(record.data, data + done, static_cast<size_t>(chunk));
    // Pieces already moved stay moved, so a failed read may leave data partly filled.
    if (plat_ioctl(handle->fd, ZUN_IOC_DMA_PAGE_ACCESS, &record) < 0) return 1;
    if (!write) memcpy(data + done, record.data, static_cast<size_t>(chunk));
    done += chunk;
  }
  return ME_OK;
}

}  // extern "C"
