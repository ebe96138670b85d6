// In-band user-level handles: the name goes to the object layer, whose device object then
// serves the handle's words and blocks; and register access by MAD, which re-opens a PCI
// handle in-band on the RDMA device that sits on its PCI address.
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_ib_res_mgt.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr uint32_t kRegAccessAttribute = 0xFF52;
constexpr size_t kAddressTextLen = 12;  // "dddd:bb:dd.f"

// The RDMA device whose "device" link ends in the handle's PCI address, into out.
bool rdma_device_of(const char *name, char *out, size_t size) {
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
  int is_path = 0;
  if (wyrcr_parse_name(name, &is_path, &domain, &bus, &device, &function) == WYRCR_NAME_CLASS_NONE) return false;
  const char *dir_path = "/sys/class/infiniband";
  DIR *dir = plat_opendir(dir_path);
  if (!dir) return false;
  bool found = false;
  while (struct dirent *entry = plat_readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    char link[512], target[257];
    snprintf(link, sizeof link, "%s/%.100s/device", dir_path, entry->d_name);
    ssize_t n = plat_readlink(link, target, 256);
    if (n < static_cast<ssize_t>(kAddressTextLen)) continue;
    target[n] = '\0';
    unsigned d = 0, b = 0, dv = 0, f = 0;
    if (sscanf(target + n - kAddressTextLen, "%x:%x:%x.%x", &d, &b, &dv, &f) != 4) continue;
    if (d == domain && b == bus && dv == device && f == function) {
      snprintf(out, size, "%s", entry->d_name);
      found = true;
      break;
    }
  }
  plat_closedir(dir);
  return found;
}

}  // namespace

extern "C" {

int wyrcr_inband_open(mfile *h, const char *name) {
  ul_access_state *ctx = ul_state(h);
  h->access_type = ACCESS_TYPE_INBAND;
  h->dev_flags |= MDEVS_INBAND;
  // The device object serves words and blocks, as for every other device-object handle.
  ctx->read4 = wyrcr_access::object_read4;
  ctx->write4 = wyrcr_access::object_write4;
  ctx->read4_block = wyrcr_access::object_read_chunk;
  ctx->write4_block = wyrcr_access::object_write_chunk;
  ctx->send_smp = send_smp_set;
  ctx->close = nullptr;
  if (!strstr(name, "ibdr-") && !strstr(name, "iblid-") && !strstr(name, "lid-")) return -1;
  void *device = nullptr;
  if (init_device(name, &device) == 0) return -1;
  h->device = device;
  return 0;
}

int maccess_reg_mad_ul(mfile *h, uint8_t *data) {
  if (!h || !data) return ME_BAD_PARAMS;
  ul_access_state *ctx = ul_state(h);
  if (!ctx) return ME_BAD_PARAMS;
  if (h->access_type != ACCESS_TYPE_INBAND) {
    char rdma[256];
    if (!h->ul_name || !rdma_device_of(h->ul_name, rdma, sizeof rdma)) {
      errno = ENODEV;
      return ME_REG_ACCESS_UNKNOWN_ERR;
    }
    char inband[128];
    snprintf(inband, sizeof inband, "ibdr-0,%.100s,1", rdma);
    char *name = strdup(inband);
    if (!name) {
      errno = ENOMEM;
      return ME_REG_ACCESS_UNKNOWN_ERR;
    }
    if (ctx->close) ctx->close(h);
    ctx->close = nullptr;
    free(h->ul_name);
    h->ul_name = name;
    if (wyrcr_inband_open(h, name) != 0) {
      errno = ENODEV;
      return ME_REG_ACCESS_UNKNOWN_ERR;
    }
  }
  return ctx->send_smp(h, data, kRegAccessAttribute, 0);
}

int mclear_pci_semaphore_ul(const char *name) {
  mfile *h = mopen_ul_int(name, 1);
  if (!h) return 1;
  uint32_t type = h->access_type;
  mclose_ul(h);
  return type == ACCESS_TYPE_PCI_MEM || type == ACCESS_TYPE_PCI_CONF ? 0 : ME_UNSUPPORTED_ACCESS_TYPE;
}

}  // extern "C"
