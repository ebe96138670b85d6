// DMA pages handed to the driver.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/platform.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace {

size_t page_size() {
  long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<size_t>(size) : 4096;
}

void drop_pages(void *pages, size_t bytes) {
  munlock(pages, bytes);
  free(pages);
}

}  // namespace

extern "C" {

// Hands the driver a block of zeroed, page-aligned, locked memory. A handle holds one block at a
// time, so a second call fails with EBUSY until release_dma_pages has run.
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
  // With 4096-byte pages and a count of 3 this is 12288 bytes, and the record lists offsets 0,
  // 4096 and 8192 from the start.
  size_t bytes = page * static_cast<size_t>(count);
  void *pages = nullptr;
  if (posix_memalign(&pages, page, bytes) != 0) {
    errno = ENOMEM;
    return -1;
  }
  memset(pages, 0, bytes);
  if (mlock(pages, bytes) != 0) {
    free(pages);
    return -1;
  }
  auto *rec = static_cast<zun_dma_pages *>(page_record);
  memset(rec, 0, sizeof *rec);
  rec->page_count = static_cast<uint32_t>(count);
  rec->first_page = reinterpret_cast<uintptr_t>(pages);
  for (int i = 0; i < count; ++i)
    rec->pages[i].page_address = reinterpret_cast<uintptr_t>(static_cast<uint8_t *>(pages) + page * i);
  if (plat_ioctl(h->fd, ZUN_IOC_DMA_PAGES_GET, rec) < 0) {
    // The cleanup calls may overwrite errno, so the driver's error is kept across them.
    int saved = errno;
    drop_pages(pages, bytes);
    errno = saved;
    return -1;
  }
  // Stored only once the driver has accepted the pages; after a failure the handle still counts
  // none, and closing it skips the release.
  h->dma_pages = pages;
  h->dma_page_count = count;
  return 0;
}

int release_dma_pages(mfile *h, int count) {
  if (!h) return -1;
  zun_dma_pages rec;
  memset(&rec, 0, sizeof rec);
  rec.page_count = static_cast<uint32_t>(count);
  plat_ioctl(h->fd, ZUN_IOC_DMA_PAGES_RELEASE, &rec);
  // The driver is told first, then the memory goes. The size comes from the handle's own count,
  // not the argument.
  if (h->dma_pages) drop_pages(h->dma_pages, page_size() * static_cast<size_t>(h->dma_page_count));
  h->dma_pages = nullptr;
  h->dma_page_count = 0;
  return 0;
}

}  // extern "C"
