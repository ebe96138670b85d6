// VPD words of a user-level handle: the driver node's VPD request, or the device's sysfs
// "vpd" file. The caller's bytes are cleared first, so a failed read never hands back what
// a previous read left there.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "wyrcr/wyrcr_ul_com.h"

extern "C" {

int mvpd_read4_ul_int(mfile *h, uint32_t offset, uint8_t *out) {
  if (!h || !out) {
    errno = EINVAL;
    return -1;
  }
  memset(out, 0, 4);
  if (!h->dinfo) {
    errno = EPERM;
    return -1;
  }
  ul_access_state *ctx = ul_state(h);
  if (ctx && ctx->via_driver_node) {
    uint32_t word = 0;
    int rc = zun_driver_vpd_read4(h, offset, &word);
    if (rc == 0) memcpy(out, &word, 4);
    return rc;
  }
  char path[128];
  snprintf(path, sizeof path, "/sys/bus/pci/devices/%04x:%02x:%02x.%d/vpd", h->dinfo->domain, h->dinfo->bus,
           h->dinfo->device, h->dinfo->function);
  errno = 0;
  int fd = plat_open(path, O_RDONLY);
  if (fd < 0) return errno;
  ssize_t n = plat_pread(fd, out, 4, offset);
  int error = errno;
  plat_close(fd);
  if (n >= 1) return 0;
  // The end of the VPD is no data either.
  return error ? error : EIO;
}

int mvpd_read4_ul(mfile *h, uint32_t offset, uint8_t *out) {
  if (!out) {
    errno = EINVAL;
    return -1;
  }
  memset(out, 0, 4);
  if (offset % 4 == 0) return mvpd_read4_ul_int(h, offset, out);
  uint32_t aligned = offset & ~3u;
  uint8_t both[8] = {};
  int rc = mvpd_read4_ul_int(h, aligned, both);
  if (rc != 0) return rc;
  mvpd_read4_ul_int(h, aligned + 4, both + 4);
  memcpy(out, both + (offset - aligned), 4);
  return rc;
}

}  // extern "C"
