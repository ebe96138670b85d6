// Closing a handle: everything it holds is released in a fixed order, and the swap of the
// primary and secondary paths of driver-node handles.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/handle/stop_signals.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_icmd_cif.h"
#include "wyrcr/wyrcr_driver_dma.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/support/trace.h"

namespace {

constexpr int kLowestOwnedFd = 3;  // descriptors 0..2 are never the handle's to close

// The cables plug-in's close. A missing plug-in or operation reports -1 with ENOTSUP, but
// the rest of the close still runs, so nothing the handle holds is left behind. A plug-in
// whose close answers -1 stays loaded.
bool close_cable(mfile *h, bool *keep_plugin) {
  wyrcr_trace("-D- Calling %s\n", "cordlet_close");
  int result = 0;
  if (!h->dl_ctx || wyrcr_cable_close(h, &result) != 0) {
    wyrcr_trace("-D- %s was not found\n", "cordlet_close");
    return false;
  }
  wyrcr_trace("-D- %s return: %d\n", "cordlet_close", result);
  *keep_plugin = result == -1;
  return true;
}

void print_flush_stats(const mfile *h) {
  if (!h->flush_addr || !getenv("WYRCR_TESSERA_WA")) return;
  printf("-D- Tessera WA stats:");
  printf("-D- : num of write flushes: %lu\n", static_cast<unsigned long>(h->wa_write_flushes));
  printf("-D- : num of retry flushes: %lu\n", static_cast<unsigned long>(h->wa_retry_flushes));
  printf("-D- : max_retries:          %lu\n", static_cast<unsigned long>(h->wa_max_retries));
}

// Descriptors, mapping and lock file of a local handle; the result of the descriptor close.
int close_local(mfile *h) {
  if (h->icmd.semaphore_held) icmd_close(h);
  if (h->access_type == ACCESS_TYPE_PCI_MEM) print_flush_stats(h);
  if (h->cr_map) {
    plat_munmap(h->cr_map, h->cr_map_len);
    h->cr_map = nullptr;
    if (h->secondary_fd > 0) plat_close(h->secondary_fd);
    h->secondary_fd = -1;
    if (h->bar_gw_lock_fd > 0) plat_close(h->bar_gw_lock_fd);
    h->bar_gw_lock_fd = 0;
  } else {
    // A handle that failed before its mapping may still hold these.
    if (h->secondary_fd > 0) plat_close(h->secondary_fd);
    if (h->bar_gw_lock_fd > 0) plat_close(h->bar_gw_lock_fd);
  }
  int result = 0;
  if (h->access_type == ACCESS_TYPE_LPC) {
    if (h->lpc_regions_owned) safe_free(&h->lpc_regions);
    result = io_close_access(h);
  }
  if (h->fd >= kLowestOwnedFd) result = plat_close(h->fd);
  h->fd = -1;
  return result;
}

}  // namespace

namespace wyrcr_open {

int release_handle(mfile *h) {
  // The ICMD semaphore goes back to the device first, while the device object and the
  // connection that reach the device still exist. A lost road is tried once more for it:
  // each step of that try is bounded by its transport, and nothing retries it.
  wyrcr_handle::allow_last_try(h);
  if (h->icmd.semaphore_held) icmd_close(h);
  destroy_device(h->device);
  h->device = nullptr;
  delete_instance();
  if (h->fallback_ul_handle) {
    mclose(h->fallback_ul_handle);
    h->fallback_ul_handle = nullptr;
  }
  if (h->dma_page_count) release_dma_pages(h, h->dma_page_count);
  if (h->saved_access_type) h->access_type = h->saved_access_type;

  int result = 0;
  bool keep_plugin = false;
  bool cable_unsupported = h->access_type == ACCESS_TYPE_CABLE && !close_cable(h, &keep_plugin);
  // A plug-in that asked to stay keeps its library loaded; the context goes either way.
  if (keep_plugin)
    wyrcr_utils_detach_dl_ctx(h->dl_ctx);
  else
    wyrcr_utils_free_dl_ctx(h->dl_ctx);
  h->dl_ctx = nullptr;
  if (h->ul_ctx) {
    result = wyrcr_ul::release_context(h);
  } else if (h->is_remote) {
    result = mclose_remote(h);
  } else {
    result = close_local(h);
  }
  if (h->icmd.opened) icmd_close(h);
  wyrcr_signals::let_go_all(h);
  close_mem_ops(h);
  free_dev_info(h);
  free(h);
  if (cable_unsupported) {
    errno = ENOTSUP;
    return -1;
  }
  return result;
}

}  // namespace wyrcr_open

extern "C" {

int mclose(mfile *h) {
  if (!h) return 0;
  return wyrcr_open::release_handle(h);
}

int mpci_change_ker(mfile *h) {
  if (!h) return -1;
  if (h->is_remote) mpci_change_remote(h);
  if ((h->access_type == ACCESS_TYPE_PCI_MEM || h->access_type == ACCESS_TYPE_PCI_CONF) && h->secondary_fd >= 0) {
    int fd = h->fd;
    h->fd = h->secondary_fd;
    h->secondary_fd = fd;
    uint32_t type = h->access_type;
    h->access_type = h->secondary_access_type;
    h->secondary_access_type = type;
  }
  return 0;
}

}  // extern "C"
