// Reading PCI addresses out of names: the user-level name parser and the address that a
// driver node reports about itself.
#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "wyrcr/discovery/sysfs_util.h"
#include "wyrcr/wyrcr.h"

using wyrcr_sysfs::format;

namespace {

// Each reader stores the address only when the whole form reads; a three-number form
// gives domain 0.
bool reads_four(const char *text, const char *form, uint32_t *domain, uint32_t *bus, uint32_t *device,
                uint32_t *function) {
  unsigned d = 0, b = 0, dv = 0, f = 0;
  if (sscanf(text, form, &d, &b, &dv, &f) != 4) return false;
  *domain = d;
  *bus = b;
  *device = dv;
  *function = f;
  return true;
}

bool reads_three(const char *text, const char *form, uint32_t *domain, uint32_t *bus, uint32_t *device,
                 uint32_t *function) {
  unsigned b = 0, dv = 0, f = 0;
  if (sscanf(text, form, &b, &dv, &f) != 3) return false;
  *domain = 0;
  *bus = b;
  *device = dv;
  *function = f;
  return true;
}

bool reads_address(const char *text, uint32_t *domain, uint32_t *bus, uint32_t *device, uint32_t *function) {
  return reads_four(text, "%x:%x:%x.%x", domain, bus, device, function);
}

bool is_rdma_name(const char *name) {
  unsigned number = 0;
  return sscanf(name, "wyrhca%x", &number) == 1 || sscanf(name, "vrn4_%x", &number) == 1 ||
         sscanf(name, "vrn5_%x", &number) == 1;
}

int unparsable(const char *name) {
  fprintf(stderr, "Unable to parse device name %s\n", printable_text(name).c_str());
  errno = EINVAL;
  return WYRCR_NAME_CLASS_NONE;
}

// The PCI address behind an RDMA device name, from its sysfs "device" link. 1 with the
// address, 0 when the link cannot be read (reported), -1 when its target is no address.
int rdma_address(const char *name, uint32_t *domain, uint32_t *bus, uint32_t *device, uint32_t *function) {
  char path[WYRCR_DEV_NAME_LEN];
  if (!format(path, sizeof path, "/sys/class/infiniband/%s/device", name)) {
    fprintf(stderr, "Unable to print device name %s\n", printable_text(name).c_str());
    errno = EINVAL;
    return 0;
  }
  char target[PATH_MAX];
  ssize_t n = plat_readlink(path, target, sizeof target - 1);
  if (n < 0) {
    perror("read link");
    fprintf(stderr, "Unable to read link %s\n", printable_text(path).c_str());
    return 0;
  }
  target[n] = '\0';
  const char *slash = strrchr(target, '/');
  return reads_address(slash ? slash + 1 : target, domain, bus, device, function) ? 1 : -1;
}

// The class of a plain address: which of the per-device driver nodes exists.
int address_class(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  char path[WYRCR_DEV_NAME_LEN];
  struct stat st;
  if (format(path, sizeof path, "/dev/%4.4x:%2.2x:%2.2x.%1.1x_zuncr", domain, bus, device, function) &&
      plat_stat(path, &st) == 0)
    return WYRCR_NAME_CLASS_DRIVER_CR;
  if (format(path, sizeof path, "/dev/%4.4x:%2.2x:%2.2x.%1.1x_zunconf", domain, bus, device, function) &&
      plat_stat(path, &st) == 0)
    return WYRCR_NAME_CLASS_DRIVER_CONF;
  return WYRCR_NAME_CLASS_CONFIG;
}

// The address after a driver node's "domain:bus:dev.fn=" or "bus:dev.fn=" label, when the
// line carries one that reads and fits a PCI address.
bool line_address(const char *line, unsigned *d, unsigned *b, unsigned *dv, int *f) {
  static const char kDomainLabel[] = "domain:bus:dev.fn=";
  static const char kBusLabel[] = "bus:dev.fn=";
  const char *at = strstr(line, kDomainLabel);
  bool ok = at && sscanf(at + sizeof kDomainLabel - 1, "%x:%x:%x.%d", d, b, dv, f) == 4;
  if (!ok && (at = strstr(line, kBusLabel)) != nullptr) {
    const char *text = at + sizeof kBusLabel - 1;
    ok = sscanf(text, "%x:%x:%x.%d", d, b, dv, f) == 4;
    if (!ok && sscanf(text, "%x:%x.%d", b, dv, f) == 3) {
      *d = 0;
      ok = true;
    }
  }
  // Numbers beyond a PCI address's fields would alias another device.
  return ok && *d <= 0xFFFF && *b <= 0xFF && *dv <= 0x1F && *f >= 0 && *f <= 7;
}

}  // namespace

extern "C" {

int wyrcr_parse_name(const char *name, int *is_path, uint32_t *domain, uint32_t *bus, uint32_t *device,
                     uint32_t *function) {
  int path_flag = 0;
  uint32_t d = 0, b = 0, dv = 0, f = 0;
  if (!name) {
    errno = EINVAL;
    return WYRCR_NAME_CLASS_NONE;
  }
  if (!is_path) is_path = &path_flag;

  if (endswith(name, "/config")) {
    *is_path = 1;
    return WYRCR_NAME_CLASS_CONFIG;
  }
  if (endswith(name, "/resource0")) {
    *is_path = 1;
    return WYRCR_NAME_CLASS_RESOURCE;
  }
  if (strncmp(name, "/proc/bus/pci/", 14) == 0) {
    *is_path = 1;
    return WYRCR_NAME_CLASS_CONFIG;
  }
  if (strstr(name, "lid-") || strstr(name, "ibdr-")) {
    *is_path = 1;
    return WYRCR_NAME_CLASS_INBAND;
  }

  bool found = false;
  if (is_rdma_name(name)) {
    int r = rdma_address(name, &d, &b, &dv, &f);
    if (r == 0) return WYRCR_NAME_CLASS_NONE;
    found = r == 1;
  } else {
    found = reads_three(name, "%x:%x.%x", &d, &b, &dv, &f) || reads_address(name, &d, &b, &dv, &f) ||
            reads_three(name, "pciconf-%x:%x.%x", &d, &b, &dv, &f) ||
            reads_four(name, "pciconf-%x:%x:%x.%x", &d, &b, &dv, &f);
  }
  if (!found) return unparsable(name);

  *is_path = 0;
  if (domain) *domain = d;
  if (bus) *bus = b;
  if (device) *device = dv;
  if (function) *function = f;
  return address_class(d, b, dv, f);
}

int get_dev_dbdf(const char *node_path, uint16_t *domain, uint8_t *bus, uint8_t *device, uint8_t *function) {
  FILE *file = node_path ? plat_fopen(node_path, "r") : nullptr;
  if (!file) {
    errno = ENOENT;
    return 1;
  }
  char line[1024];
  int result = 1;
  while (fgets(line, sizeof line, file)) {
    unsigned d = 0, b = 0, dv = 0;
    int f = 0;
    if (!line_address(line, &d, &b, &dv, &f)) continue;
    if (domain) *domain = static_cast<uint16_t>(d);
    if (bus) *bus = static_cast<uint8_t>(b);
    if (device) *device = static_cast<uint8_t>(dv);
    if (function) *function = static_cast<uint8_t>(f);
    result = 0;
    break;
  }
  fclose(file);
  return result;
}

}  // extern "C"
