// The driver node's DMA requests: pages of the process's memory handed to the driver and
// given back, and the driver's own DMA page, its memory properties and the data moved into
// and out of it by request, by which ICMD mailboxes can travel.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/platform.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_driver_dma.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace {

// sysconf returns -1 when it fails; the 4096 fallback keeps that out of the alignment and size
// arithmetic.
size_t page_size() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

// Takes the same length that was locked. The unlock comes first because after free the range no
// longer belongs to this code.
void drop_pages(void *pages, size_t bytes) {
  munlock(pages, bytes);
  free(pages);
}

}  // namespace

extern "C" {

// A handle holds one set of pages at a time, so a second request gets EBUSY until
// release_dma_pages has run. Every failure returns -1 and leaves the handle's page fields as they
// were.
int get_dma_pages(mfile *h, void *page_record, int count) {
  if (!h || !page_record) return -1;
  // The record has room for WYRCR_MAX_DMA_PAGES entries; other counts would overrun it.
  if (count < 1 || count > WYRCR_MAX_DMA_PAGES) {
    errno = EINVAL;
    return -1;
  }
  if (h->dma_pages) {
    errno = EBUSY;
    return -1;
  }
  size_t page = page_size();
  size_t bytes = page * static_cast<size_t>(count);
  void *pages = nullptr;
  // posix_memalign returns its error instead of setting errno, so errno is set by hand.
  if (posix_memalign(&pages, page, bytes) != 0) {
    errno = ENOMEM;
    return -1;
  }
  memset(pages, 0, bytes);
  // Locking keeps the pages resident while the driver has their addresses.
  if (mlock(pages, bytes) != 0) {
    free(pages);
    return -1;
  }
  auto *rec = static_cast<zun_dma_pages *>(page_record);
  memset(rec, 0, sizeof *rec);
  rec->page_count = static_cast<uint32_t>(count);
  rec->first_page = reinterpret_cast<uintptr_t>(pages);
  // Entries are the process's virtual addresses, one page apart: with 4096-byte pages, entry 2 is
  // first_page + 8192.
  for (int i = 0; i < count; ++i)
    rec->pages[i].page_address = reinterpret_cast<uintptr_t>(static_cast<uint8_t *>(pages) + page * i);
  if (plat_ioctl(h->fd, ZUN_IOC_DMA_PAGES_GET, rec) < 0) {
    // The clean-up calls may change errno, so the driver's error is kept across them.
    int saved = errno;
    drop_pages(pages, bytes);
    errno = saved;
    return -1;
  }
  // The handle owns the memory only from here, once the driver has accepted it.
  h->dma_pages = pages;
  h->dma_page_count = count;
  return 0;
}

// The driver is told first, while the memory still exists. Its answer is not checked, and the size
// to unlock comes from the handle, not from count.
int release_dma_pages(mfile *h, int count) {
  if (!h) return -1;
  zun_dma_pages rec;
  memset(&rec, 0, sizeof rec);
  rec.page_count = static_cast<uint32_t>(count);
  plat_ioctl(h->fd, ZUN_IOC_DMA_PAGES_RELEASE, &rec);
  if (h->dma_pages) drop_pages(h->dma_pages, page_size() * static_cast<size_t>(h->dma_page_count));
  h->dma_pages = nullptr;
  h->dma_page_count = 0;
  return 0;
}

// Failure is silent: mem_props stays null, and get_mem_props then answers
// ME_UNSUPPORTED_OPERATION.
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
  // Clearing the pointer lets this run again without a double free.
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

// Moves the data in chunks, one request each. When a request fails the result is 1, and the chunks
// before it have already been moved.
int wyrcr_memaccess(mfile *handle, uint32_t offset, int size, uint8_t *data, int write, uint32_t selector) {
  if (!handle || handle->ul_ctx) return ME_UNSUPPORTED_OPERATION;
  if (size < 0 || (size > 0 && !data)) return ME_BAD_PARAMS;
  // The sum is taken in 64 bits so it cannot wrap: offset 0xFFFFFFF0 with size 16 ends exactly at
  // 2^32 and passes, size 17 does not.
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
    if (plat_ioctl(handle->fd, ZUN_IOC_DMA_PAGE_ACCESS, &record) < 0) return 1;
    if (!write) memcpy(data + done, record.data, static_cast<size_t>(chunk));
    done += chunk;
  }
  return ME_OK;
}

}  // extern "C"
