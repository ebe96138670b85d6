// The user-level open: a PCI address, a configuration or resource path, or an in-band name
// becomes a user-level handle. Addresses with per-device driver nodes open those nodes;
// every other address opens its configuration file (sysfs first, then procfs). A failed
// open releases everything it made, every descriptor included, and keeps the errno of the
// failure.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/user_level/ul_internal.h"
#include "wyrcr/wyrcr_ul_com.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace {

constexpr int kAddressLen = 32;
constexpr int kLockNameMax = 63;
constexpr uint32_t kFlushSlotBase = 0x3C0E1;  // flush word = (slot + base) x 4
constexpr uint32_t kGatewaySpaces = 0x10F;    // gateway probed; spaces 1, 2, 3 and 10
constexpr uint32_t kCrSpace = 2;

mfile *fail(mfile *h) {
  int saved = errno ? errno : EIO;
  mclose_ul(h);
  errno = saved;
  return nullptr;
}

// Opens a per-device driver node into *fd: true when it opened.
bool open_node(const char *path, int32_t *fd) {
  int opened = plat_open(path, O_RDWR | O_SYNC);
  if (opened < 0) return false;
  *fd = opened;
  return true;
}

void install_driver_methods(ul_access_state *ctx, bool cr_node) {
  ctx->read4 = cr_node ? wyrcr_driver_cr_mread4 : wyrcr_driver_mread4;
  ctx->write4 = cr_node ? wyrcr_driver_cr_mwrite4 : wyrcr_driver_mwrite4;
  ctx->read4_block = driver_mread4_block;
  ctx->write4_block = driver_mwrite4_block;
  ctx->close = wyrcr_driver_mclose;
}

struct Address {
  uint32_t domain, bus, device, function;
};

void copy_record(mfile *h, const char *name, const Address &a) {
  init_dev_info_ul(h, name, a.domain, a.bus, a.device, a.function);
}

// The "_zuncr" node with its "_zunconf" secondary. 1 when the handle is ready, 0 to go on
// with the configuration node alone, -1 to fail the open.
int open_cr_node(mfile *h, const Address &a, const char *cr_path, const char *conf_path) {
  ul_access_state *ctx = ul_state(h);
  if (!open_node(cr_path, &h->fd)) return 0;
  h->access_type = ACCESS_TYPE_PCI_MEM;
  install_driver_methods(ctx, true);
  uint32_t slot = 0;
  if (plat_ioctl(h->fd, ZUN_DEV_IOC_FLUSH_SLOT, &slot) < 0) {
    wyrcr_driver_mclose(h);
    ctx->close = nullptr;
    return 0;
  }
  h->flush_addr = (slot + kFlushSlotBase) * 4;
  int checked = wyrcr_check_signature(h);
  copy_record(h, cr_path, a);
  if (checked != 0) {
    if (!errno) errno = EIO;
    return -1;
  }
  if (!open_node(conf_path, &h->secondary_fd)) return -1;
  h->secondary_access_type = ACCESS_TYPE_PCI_CONF;
  ctx->secondary_read4 = wyrcr_driver_mread4;
  ctx->secondary_write4 = wyrcr_driver_mwrite4;
  ctx->secondary_read4_block = driver_mread_chunk_as_multi_mread4;
  ctx->secondary_write4_block = driver_mwrite_chunk_as_multi_mwrite4;
  return 1;
}

// The per-device driver nodes of the address: true when the handle is ready.
bool open_driver_nodes(mfile *h, int name_class, const Address &a) {
  ul_access_state *ctx = ul_state(h);
  char address[kAddressLen], cr_path[64], conf_path[64];
  wyrcr_ul::format_address(address, sizeof address, a.domain, a.bus, a.device, a.function);
  snprintf(cr_path, sizeof cr_path, "/dev/%s_zuncr", address);
  snprintf(conf_path, sizeof conf_path, "/dev/%s_zunconf", address);
  ctx->flush_enabled = ctx->flush_due = 0;
  ctx->via_driver_node = 1;
  if (name_class == WYRCR_NAME_CLASS_DRIVER_CR) {
    int cr = open_cr_node(h, a, cr_path, conf_path);
    if (cr != 0) return cr == 1;
  }
  if (!open_node(conf_path, &h->fd)) return false;
  ctx->close = wyrcr_driver_mclose;
  zun_device_params params;
  memset(&params, 0, sizeof params);
  if (plat_ioctl(h->fd, ZUN_DEV_IOC_DEVICE_PARAMS, &params) < 0) {
    fprintf(stderr, "-E- Failed to get Device PARAMS!\n");
    return false;
  }
  h->vsec_supported = params.gateway_present ? 1 : 0;
  if (params.gateway_present) {
    h->address_space = kCrSpace;
    h->supported_spaces |= kGatewaySpaces;
  }
  h->access_type = ACCESS_TYPE_PCI_CONF;
  install_driver_methods(ctx, false);
  copy_record(h, conf_path, a);
  return true;
}

}  // namespace

// Also called on its own (declared in ul_internal.h).
namespace wyrcr_ul {

// The address named by a configuration or resource path. The path must be exactly one of
// the forms, so that the address checked, locked and recorded is the one whose file is
// opened: a path that goes on past the address's own file (a "..", a further name) is no
// path of that address.
bool address_from_path(const char *path, uint32_t *domain, uint32_t *bus, uint32_t *device, uint32_t *function) {
  // %x and %d take a sign and leading blanks ("-2" would read as bus 0xfffffffe): the
  // numbers of a path are digits only.
  if (strpbrk(path, "+- \t\n\v\f\r")) return false;
  unsigned d = 0, b = 0, dv = 0;
  int f = 0;
  // Every form ends in %n: `end` is where a form that matched to its end stopped.
  int end = 0;
  auto ends_there = [&] {
    bool at_end = end > 0 && path[end] == '\0';
    end = 0;
    return at_end;
  };
  bool read = (sscanf(path, "/sys/bus/pci/devices/%4x:%2x:%2x.%d/resource0%n", &d, &b, &dv, &f, &end) == 4 &&
               ends_there()) ||
              (sscanf(path, "/sys/bus/pci/devices/%4x:%2x:%2x.%d/config%n", &d, &b, &dv, &f, &end) == 4 &&
               ends_there()) ||
              (sscanf(path, "/proc/bus/pci/%4x:%2x/%2x.%d%n", &d, &b, &dv, &f, &end) == 4 && ends_there());
  if (!read) {
    d = 0;
    read = sscanf(path, "/proc/bus/pci/%2x/%2x.%d%n", &b, &dv, &f, &end) == 3 && ends_there();
  }
  if (!read || f < 0 || f > 7) return false;
  *domain = d;
  *bus = b;
  *device = dv;
  *function = static_cast<uint32_t>(f);
  return true;
}

}  // namespace wyrcr_ul

namespace {

// The lock file of a configuration ("config") or mapped ("mem") path; a lock file that
// cannot be made only costs the protection against parallel access.
void take_lock_file(mfile *h, int name_class, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  char path[kLockNameMax + 1];
  int n = snprintf(path, sizeof path, "/tmp/quillon_lockfiles/%04x:%02x:%02x.%x_%s", domain, bus, device, function,
                   name_class == WYRCR_NAME_CLASS_CONFIG ? "config" : "mem");
  int fd = -1;
  if (n > 0 && n <= kLockNameMax && wyrcr_handle::prepare_lock_dir() == 0) fd = wyrcr_handle::open_lock_file(path);
  if (fd < 0) {
    fprintf(stderr, "Warrning: Failed to create lockfile: %s (parallel access not supported)\n", path);
    return;
  }
  ul_state(h)->lock_fd = fd;
}

// Configuration files of an address, in the order they are tried. When none opens, errno
// tells why the first file that exists failed (a gateway semaphore held elsewhere gives
// EBUSY), not that a later form of the name is missing.
int open_config_of_address(mfile *h, int mode, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  char paths[3][64];
  snprintf(paths[0], sizeof paths[0], "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/config", domain, bus, device,
           function);
  snprintf(paths[1], sizeof paths[1], "/proc/bus/pci/%4.4x:%2.2x/%2.2x.%1.1x", domain, bus, device, function);
  snprintf(paths[2], sizeof paths[2], "/proc/bus/pci/%2.2x/%2.2x.%1.1x", bus, device, function);
  const int forms = domain == 0 ? 3 : 2;
  int first_error = 0;
  int rc = -1;
  for (int i = 0; i < forms; ++i) {
    errno = 0;
    rc = wyrcr_pciconf_open(h, paths[i], mode);
    if (rc == 0) return 0;
    if (!first_error && errno != ENOENT) first_error = errno;
  }
  if (first_error) errno = first_error;
  return rc;
}

}  // namespace

namespace wyrcr_ul {

void format_address(char *out, size_t size, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  snprintf(out, size, "%4.4x:%2.2x:%2.2x.%1.1x", domain, bus, device, function);
}

}  // namespace wyrcr_ul

extern "C" {

mfile *mopen_ul(const char *name) { return mopen_ul_int(name, 0); }

mfile *mopen_ul_int(const char *name, int mode) {
  if (plat_geteuid() != 0) {
    errno = EACCES;
    return nullptr;
  }
  if (!name) {
    errno = EINVAL;
    return nullptr;
  }
  mfile *h = wyrcr_handle::allocate_handle();
  if (!h) return nullptr;
  h->swap_callback = mpci_change_ul;
  h->ul_ctx = calloc(1, sizeof(ul_access_state));
  h->ul_name = strdup(name);
  if (!h->ul_ctx || !h->ul_name) {
    errno = ENOMEM;
    return fail(h);
  }

  int is_path = 0;
  uint32_t domain = 0, bus = 0, device = 0, function = 0;
  errno = 0;
  int name_class = wyrcr_parse_name(name, &is_path, &domain, &bus, &device, &function);
  if (name_class == WYRCR_NAME_CLASS_NONE) {
    if (!errno) errno = EINVAL;
    return fail(h);
  }
  if (name_class == WYRCR_NAME_CLASS_DRIVER_CR || name_class == WYRCR_NAME_CLASS_DRIVER_CONF)
    return open_driver_nodes(h, name_class, {domain, bus, device, function}) ? h : fail(h);

  h->access_type = static_cast<uint32_t>(name_class);
  h->dev_flags = MDEVS_PCI_CR;
  if (name_class == WYRCR_NAME_CLASS_RESOURCE || name_class == WYRCR_NAME_CLASS_CONFIG) {
    if (is_path && !wyrcr_ul::address_from_path(name, &domain, &bus, &device, &function)) {
      errno = EINVAL;
      return fail(h);
    }
    take_lock_file(h, name_class, domain, bus, device, function);
    char address[kAddressLen];
    wyrcr_ul::format_address(address, sizeof address, domain, bus, device, function);
    if (!is_supported_device(address)) {
      errno = ENOTSUP;
      return fail(h);
    }
    int record = init_dev_info_ul(h, name, domain, bus, device, function);
    if (record != 0) {
      if (record == 1) errno = ENODEV;  // discovery does not know the address
      return fail(h);
    }
  }

  errno = 0;
  int rc = -1;
  if (name_class == WYRCR_NAME_CLASS_INBAND) {
    rc = wyrcr_inband_open(h, name);
  } else if (is_path && name_class == WYRCR_NAME_CLASS_CONFIG) {
    rc = wyrcr_pciconf_open(h, name, mode);
  } else if (is_path && name_class == WYRCR_NAME_CLASS_RESOURCE) {
    char config[64];
    snprintf(config, sizeof config, "/sys/bus/pci/devices/%4.4x:%2.2x:%2.2x.%1.1x/config", domain, bus, device,
             function);
    rc = wyrcr_pcicr_open(h, name, config, mode);
  } else if (name_class == WYRCR_NAME_CLASS_CONFIG) {
    rc = open_config_of_address(h, mode, domain, bus, device, function);
  } else {
    errno = EINVAL;
  }
  if (rc != 0) {
    if (!errno) errno = rc == 1 ? EIO : ENODEV;
    return fail(h);
  }
  return h;
}

}  // extern "C"
