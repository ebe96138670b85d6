// The local part of the open road: the access type a node name asks for, the node and its
// companion configuration node, the per-type set-up (mapping, BAR gateway, driver and
// gateway information) and the plug-in stage.
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "kiv_core/kiv_core_utils/CharacterDevice.h"
#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "platform/platform.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/wyrcr_ib_res_mgt.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_driver_dma.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_reg_access.h"
#include "wyrcr/wyrcr_remote.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace wyrcr_open {
namespace {

constexpr uint32_t kFlushBase = 0xF0384;
constexpr uint32_t kGearboxOverLinuxI2c = 2;

bool has(const char *text, const char *part) { return strstr(text, part) != nullptr; }

mfile *fail(mfile *h, int error) {
  release_handle(h);
  errno = error ? error : EIO;
  return nullptr;
}

// The access type of a local node name, by the first kind that the name holds; 0 when none.
// "Pwyrusb" nodes carry their words through the PCIe-to-I2C engine.
uint32_t access_type_of(const mfile *h, const char *name, bool *pcie_to_i2c) {
  *pcie_to_i2c = false;
  if (has(name, "livefish")) return ACCESS_TYPE_LIVEFISH;
  if (has(name, "pciconf")) return ACCESS_TYPE_PCI_CONF;
  if (has(name, "pci")) return ACCESS_TYPE_PCI_MEM;
  if (has(name, "Pwyrusb")) {
    *pcie_to_i2c = true;
    return ACCESS_TYPE_PCI_CONF;
  }
  if (has(name, "wyrusb")) return ACCESS_TYPE_USB_ADAPTER;
  if (has(name, "lpc")) return ACCESS_TYPE_LPC;
  if (h->gearbox.gearbox_path == kGearboxOverLinuxI2c || has(name, "dev-i2c")) return ACCESS_TYPE_DEV_I2C;
  if (has(name, "ppc")) return ACCESS_TYPE_PPC;
  return 0;
}

void choose_i2c_secondary(mfile *h) {
  h->i2c_secondary = h->i2c_addr_type == 1 ? 0x48 : 0x5A;
  const char *env = getenv("WYRCR_I2C_SLV");
  if (env && !read_i2c_secondary(env, &h->i2c_secondary))
    fprintf(stderr, "Failed to parse env var %s (%s). Ignoring\n", "WYRCR_I2C_SLV", env);
}

bool is_older_tools_cmdif(uint32_t id) {
  const uint32_t ids[] = HW_IDS_OLDER_TOOLS_CMDIF;
  for (uint32_t v : ids)
    if (v == id) return true;
  return false;
}

// Mapping of the node, the write-flush workaround and the tile map. 0, or the errno.
int set_up_mapped(mfile *h) {
  zun_map_size size = {0, 0};
  if (plat_ioctl(h->fd, ZUN_IOC_MAP_SIZE, &size) < 0) return errno;
  if (size.size == 0 || size.size > UINT32_MAX) return EINVAL;
  void *map = plat_mmap(nullptr, static_cast<size_t>(size.size), PROT_READ | PROT_WRITE, MAP_SHARED, h->fd, 0);
  if (map == MAP_FAILED) return errno;
  h->cr_map = map;
  h->cr_map_len = static_cast<uint32_t>(size.size);

  uint32_t id = 0;
  const char *wa = getenv("WYRCR_TESSERA_WA");
  if ((h->dev_flags & MDEVS_PCI_CR) && !(wa && strcmp(wa, "0") == 0)) {
    if (read_device_id(h, &id) != 4) return errno ? errno : EIO;
    if (is_older_tools_cmdif(id)) {
      uint32_t slot = 0;
      if (plat_ioctl(h->fd, ZUN_IOC_FLUSH_SLOT, &slot) < 0) return errno;
      h->flush_addr = kFlushBase + 4 * slot;
      h->wa_max_retries = h->wa_write_flushes = h->wa_retry_flushes = 0;
      tessera_wa_write_confirm_sem(h, h->flush_addr);
    }
  }
  if (read_device_id(h, &id) != 4) return errno ? errno : EIO;
  map_active_tiles(h);
  return 0;
}

// Driver and gateway information of a configuration-cycle node.
void set_up_conf(mfile *h) {
  h->vsec_supported = 0;
  h->driver_info_valid = 0;
  h->driver_info = 0;
  zun_driver_info info;
  memset(&info, 0, sizeof info);
  info.version = 1;
  info.access_type = static_cast<uint16_t>(h->access_type);
  info.count = 1;
  info.i2c_secondary = 0x48;
  if (plat_ioctl(h->fd, ZUN_IOC_DRIVER_INFO, &info) >= 0 && info.version == 1 && info.count == 1 &&
      info.answered == 1) {
    h->driver_info_valid = 1;
    h->driver_info = info.info;
  } else {
    fprintf(stderr,
            "-W- Found an out-of-sync ZUN kernel module. please install an up to date KIV kernel and user space.\n");
  }
  zun_vsec_info vsec;
  memset(&vsec, 0, sizeof vsec);
  if (plat_ioctl(h->fd, ZUN_IOC_VSEC_INFO, &vsec) < 0) {
    h->old_driver = 1;
  } else {
    h->vsec_supported = vsec.vsec_supported != 0;
    if (vsec.vsec_supported) h->supported_spaces = vsec.supported_spaces;
    init_mem_ops(h);
  }
  if (getenv("KIV_VSEC")) printf("-D- [MOPEN] VSEC Supp: %#x\n", h->vsec_supported);
}

// Access types whose node is a driver's device and is sent requests (ioctls, a mapping)
// as soon as it is open.
bool takes_driver_requests(uint32_t type) {
  switch (type) {
    case ACCESS_TYPE_PCI_MEM:
    case ACCESS_TYPE_BAR_GW:
    case ACCESS_TYPE_PCI_CONF:
    case ACCESS_TYPE_USB_ADAPTER:
    case ACCESS_TYPE_DEV_I2C:
      return true;
  }
  return false;
}

// Opens the node and, for a mapped CR node, its configuration companion. 0, or the errno.
// The kind of node is read from a substring of the name alone, so "pciconf/../x" names any
// file: only a character device is a driver's node, and nothing else is opened as one.
int open_nodes(mfile *h, Road *road) {
  const bool driver_node = takes_driver_requests(h->access_type);
  if (driver_node) {
    if (int error = check_device_node(road->node_path)) return error;
  }
  h->fd = driver_node ? open_character_device(road->node_path, O_RDWR | O_SYNC)
                      : plat_open(road->node_path, O_RDWR | O_SYNC);
  if (h->fd < 0) return errno;
  if (!road->skip_probe && change_i2c_secondary_address(h) != 0) return errno ? errno : EIO;
  h->secondary_fd = -1;
  if (h->secondary_access_type == ACCESS_TYPE_PCI_CONF && has(road->node_path, "_cr")) {
    char *conf = search_replace(road->node_path, "_cr", "conf");
    if (conf) {
      int fd = open_character_device(conf, O_RDWR | O_SYNC);
      h->secondary_fd = fd < 0 ? -1 : fd;
      free(conf);
    }
  }
  h->vm = 0;
  return 0;
}

}  // namespace

int check_device_node(const char *path) {
  int error = character_device_check(path);
  if (error == ENODEV) fprintf(stderr, "-E- %s is not a character device\n", printable_text(path).c_str());
  return error;
}

bool read_i2c_secondary(const char *text, uint8_t *secondary) {
  // Only hexadecimal digits, and a value that fits the address byte: strtoul alone would
  // take a sign or blanks, and the byte would silently keep the low bits of "148" (0x48).
  bool hex = *text != '\0';
  for (const char *c = text; *c && hex; ++c) hex = isxdigit(static_cast<unsigned char>(*c)) != 0;
  unsigned long value = hex ? strtoul(text, nullptr, 16) : 0;
  if (!hex || value > 0xFF) return false;
  *secondary = static_cast<uint8_t>(value);
  return true;
}

mfile *open_remote(mfile *h, Road *road) {
  h->access_type = ACCESS_TYPE_REMOTE;
  h->pcie_to_i2c = 0;
  // The open request of the handshake carries the address form.
  h->i2c_addr_type = static_cast<uint32_t>(road->i2c_addr_type);
  if (wyrcr_remote_open(h, road->name) != 0) return fail(h, errno);
  h->dev_flags = get_device_flags(road->name);
  return h;
}

mfile *open_local(mfile *h, Road *road) {
  h->remote_sock = -1;
  const char *node = road->node_path;
  if (has(node, "iblid-") || has(node, "ibdr-") || has(node, "lid-")) {
    if (!is_valid_ib_device_name(node)) return fail(h, EINVAL);
    // Every access of an in-band handle goes to its device object: a name whose object
    // could not be made (libibmad, the MAD port, the destination or the keys failed, as
    // the object layer's log says) has no road to the device.
    if (!h->device) return fail(h, ENODEV);
    h->access_type = ACCESS_TYPE_INBAND;
    return plugin_stage(h, road);
  }
  h->i2c_addr_type = static_cast<uint32_t>(road->i2c_addr_type);
  if (!h->gearbox.is_gearbox_device && !h->gearbox.is_gearbox_manager && !h->retimer.retimer_over_usb)
    choose_i2c_secondary(h);
  h->local_device = 1;
  bool pcie_to_i2c = false;
  uint32_t type = access_type_of(h, road->name, &pcie_to_i2c);
  if (type == 0) return fail(h, ENOENT);
  h->access_type = type;
  if (pcie_to_i2c) h->pcie_to_i2c = 1;
  if (type == ACCESS_TYPE_PCI_MEM) {
    h->secondary_access_type = ACCESS_TYPE_PCI_CONF;
    int64_t offset = get_bar_offset(node);
    if (offset >= 0) {
      h->bar_gw_offset = static_cast<uint32_t>(offset);
      h->access_type = ACCESS_TYPE_BAR_GW;
      int lock = wyrcr_handle::create_bar_gw_lock(node);
      if (lock < 0) return fail(h, errno);
      h->bar_gw_lock_fd = lock;
    }
  }
  if (int error = open_nodes(h, road)) return fail(h, error);

  switch (h->access_type) {
    case ACCESS_TYPE_PCI_MEM:
    case ACCESS_TYPE_BAR_GW:
      if (int error = set_up_mapped(h)) return fail(h, error);
      break;
    case ACCESS_TYPE_LPC:
      init_lpc_regions(h);
      errno = ENOTSUP;
      if (io_open_access(h) != 0) return fail(h, errno);
      break;
    case ACCESS_TYPE_PCI_CONF:
      set_up_conf(h);
      break;
    case ACCESS_TYPE_USB_ADAPTER:
    case ACCESS_TYPE_DEV_I2C:
    case ACCESS_TYPE_LIVEFISH:
      h->adapter_port = static_cast<uint32_t>(get_wyrusb_offset_from_name(road->name));
      break;
    case ACCESS_TYPE_PPC:
      break;
    default:
      return fail(h, EINVAL);
  }
  return plugin_stage(h, road);
}

mfile *plugin_stage(mfile *h, Road *road) {
  if (!road->cable && !road->chip_open) return h;
  if (wyrcr_cable_plugin_load(h) != 0) return fail(h, errno);
  int result = 0;
  if (road->cable && (wyrcr_cable_open(h, road->cable_index, &result) != 0 || result != 0))
    return fail(h, errno ? errno : EIO);
  if (road->chip_open && (wyrcr_cable_chip_open(h, road->chip_port, road->chip_index, &result) != 0 || result != 0)) {
    printf("failed to call cordlet_chip_open");
    return fail(h, errno ? errno : EIO);
  }
  return h;
}

}  // namespace wyrcr_open
