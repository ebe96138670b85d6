// The open road: a device name becomes a handle. The name is classified, resolved through
// discovery when it is an address or an interface name, handed to a device object, the
// remote client or the user-level road when those serve it, and otherwise opened as a
// driver node (open_driver_node.cpp). A failed open releases everything it acquired.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/platform.h"
#include "wyrcr/discovery/device_records.h"
#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr size_t kNameMax = WYRCR_HANDLE_NAME_LEN - 1;
constexpr const char *kDriverDir = "/dev/zun/";
constexpr size_t kDriverDirLen = 9;
// Longest name text that still fits behind the driver directory.
constexpr size_t kUnderDriverDirMax = kNameMax - kDriverDirLen;
constexpr uint8_t kCableSecondary = 0x48;
constexpr uint32_t kAllDeviceTypes = 0xFFFFFF;
constexpr uint32_t kCrSpace = 2;

bool has(const char *text, const char *part) { return strstr(text, part) != nullptr; }

// Releases a partly built handle, keeping the errno of the failure.
mfile *fail(mfile *h, int error) {
  if (h) wyrcr_open::release_handle(h);
  errno = error ? error : EIO;
  return nullptr;
}

}  // namespace

// The suffix readers are also called on their own (declared in open_steps.h).
namespace wyrcr_open {

// Cable-chip and retimer suffix ("_vw", else "_rt") with its port and index.
bool parse_chip_suffix(Road *road) {
  char *name = road->name;
  char *suffix = strstr(name, "_vw");
  if (!suffix) suffix = strstr(name, "_rt");
  if (!suffix) return true;
  bool remote = has(name, ":");
  if (!remote && suffix == name) return false;  // nothing would be left of the name
  char *end = nullptr;
  road->chip_port = static_cast<int>(strtol(suffix + 3, &end, 10));
  char *further = strchr(suffix + 3, '_');
  road->chip_index = further ? static_cast<int>(strtol(further + 1, nullptr, 10)) : 0;
  if (!remote) *suffix = '\0';
  if (has(name, "/dev/zun")) {
    snprintf(road->node_path, sizeof road->node_path, "%s", name);
    road->chip_open = true;
  } else if (has(name, "wyrusb")) {
    if (strlen(name) > kUnderDriverDirMax) return false;  // refused, never cut into another name
    // The precision only tells the compiler what the check above already guarantees.
    snprintf(road->node_path, sizeof road->node_path, "%s%.*s", kDriverDir, static_cast<int>(kUnderDriverDirMax),
             name);
    road->chip_open = true;
  }
  return true;
}

// Cable suffix "_cable": the node path, the cable index and the skipped secondary probe.
// Returns 0, or the errno that fails the open.
int parse_cable_suffix(Road *road) {
  const char *name = road->name;
  const char *cable = strstr(name, "_cable");
  if (!cable) return 0;
  char probe[WYRCR_HANDLE_NAME_LEN + kDriverDirLen];
  snprintf(probe, sizeof probe, "%s%s", kDriverDir, name);
  if (plat_access(probe, F_OK) != 0) return EINVAL;
  size_t at = static_cast<size_t>(cable - name);
  if (at == 0 || at > kUnderDriverDirMax) return EINVAL;
  if (has(name, "/dev/zun") || road->user_level) {
    snprintf(road->node_path, sizeof road->node_path, "%.*s", static_cast<int>(at), name);
  } else {
    if (has(name, "E8261") || has(name, "P8267")) {
      // Board names: the node is six characters shorter and has no secondary probe.
      if (at <= 6) return EINVAL;
      at -= 6;
      road->skip_probe = true;
    }
    snprintf(road->node_path, sizeof road->node_path, "%s%.*s", kDriverDir, static_cast<int>(at), name);
  }
  road->cable = true;
  set_force_i2c_address(kCableSecondary);
  if (strchr(cable + 1, '_') && strlen(cable) > 7) road->cable_index = static_cast<int>(strtol(cable + 7, nullptr, 10));
  return 0;
}

}  // namespace wyrcr_open

namespace {

// The PCI record of an address, RDMA name or network name, or null.
const dev_info *find_record(const wyrcr_open::Road *road, const dev_info *records, int count) {
  const dev_info *found = nullptr;
  for (int i = 0; records && i < count && !found; ++i) {
    const dev_info &r = records[i];
    if (r.type != MDEVS_PCI_CR) continue;
    if (road->is_bdf) {
      if (r.domain == road->domain && r.bus == road->bus && r.device == road->device && r.function == road->function)
        found = &r;
    } else {
      char **list = road->is_ib ? r.rdma_names : r.net_names;
      for (char **p = list; p && *p && !found; ++p)
        if (strcmp(*p, road->interface_name) == 0) found = &r;
    }
  }
  return found;
}

// Whether the open road keeps a record of the system's: for a PCI address, that address's
// PCI record; for a driver node, the record that carries the node's name. An RDMA or
// network interface name keeps every record, as any record's lists may hold it.
bool road_keeps(const dev_info &r, const void *context) {
  const wyrcr_open::Road *road = static_cast<const wyrcr_open::Road *>(context);
  if (road->is_ib || road->is_net) return true;
  if (road->is_bdf)
    return r.type == MDEVS_PCI_CR && r.domain == road->domain && r.bus == road->bus && r.device == road->device &&
           r.function == road->function;
  const char *name = road->name;
  if (r.type == MDEVS_PCI_CR) return strcmp(r.conf_name, name) == 0 || strcmp(r.cr_name, name) == 0;
  return strcmp(r.dev_name, name) == 0;
}

// Finds the PCI record of an address, RDMA name or network name and takes its node name.
// Returns 0, or the errno that fails the open.
int resolve_through_discovery(wyrcr_open::Road *road, const dev_info *records, int count) {
  const dev_info *found = find_record(road, records, count);
  if (!found) return ENOENT;
  const char *node = found->dev_name;
  if (strncmp(road->original, "pciconf-", 8) == 0) node = found->conf_name;
  if (strncmp(road->original, "pcicr-", 6) == 0) node = found->cr_name;
  if (!node[0]) return ENOENT;
  snprintf(road->name, sizeof road->name, "%s", node);
  snprintf(road->node_path, sizeof road->node_path, "%s", node);
  return 0;
}

// In user-level mode an RDMA or network interface name opens the PCI function that
// discovery finds it on, by that function's address.
mfile *user_level_by_interface(const wyrcr_open::Road *road) {
  int count = 0;
  dev_info *records = mdevices_info_v(kAllDeviceTypes, &count, 1);
  const dev_info *found = find_record(road, records, records ? count : 0);
  char address[32] = {};
  if (found)
    snprintf(address, sizeof address, "%04x:%02x:%02x.%x", found->domain, found->bus, found->device, found->function);
  mdevices_info_destroy(records, count);
  if (!found) return fail(nullptr, ENOENT);
  return mopen_ul(address);
}

// Opens the handle of a cable through the user-level road (the user-level flag was
// remembered for a cable name).
mfile *user_level_cable(wyrcr_open::Road *road) {
  mfile *h = mopen_ul(road->node_path);
  if (!h) return nullptr;
  h->cable_handle = 1;
  return wyrcr_open::plugin_stage(h, road);
}

}  // namespace

extern "C" {

mfile *mopen(const char *name) { return mopen_adv(name, MOPEN_DEFAULT_ACCESS_MASK); }

mfile *mopen_adv(const char *name, uint32_t access_mask) {
  mfile *h = mopend(name, 1);
  if (!h) return nullptr;
  if ((h->access_type & access_mask) || h->dev_flags == MDEVS_GPU_DRIVER) return h;
  mclose(h);
  errno = EPERM;
  return nullptr;
}

mfile *mopend(const char *name, int i2c_addr_type) {
  mfile *h = mopend_inner(name, i2c_addr_type);
  if (!h) return nullptr;
  const gearbox_params &g = h->gearbox;
  if (g.gearbox_type == 1 && (g.is_gearbox_device || g.is_gearbox_manager) && g.gearbox_path == 1 &&
      config_gearbox_sw_mux(h) != 0) {
    int saved = errno;
    mclose(h);
    errno = saved ? saved : EIO;
    return nullptr;
  }
  return h;
}

mfile *mopend_inner(const char *name, int i2c_addr_type) {
  if (plat_getuid() != 0) return fail(nullptr, EACCES);
  // A longer name would be cut into the name of some other node.
  if (!name || strlen(name) > kNameMax) return fail(nullptr, EINVAL);
  mfile *h = wyrcr_handle::allocate_handle();
  if (!h) return fail(nullptr, ENOMEM);

  wyrcr_open::Road road;
  snprintf(road.name, sizeof road.name, "%s", name);
  snprintf(road.original, sizeof road.original, "%s", name);
  road.i2c_addr_type = i2c_addr_type;

  if (mopen_gearbox(road.name, h) != 0) return fail(h, errno);
  mopen_retimer(road.name, h);
  if (!wyrcr_open::parse_chip_suffix(&road)) return fail(h, EINVAL);

  h->address_space = kCrSpace;
  h->bar_gw_offset = 0xFFFFFFFF;
  h->dma_pages = nullptr;
  h->dma_page_count = 0;

  road.is_bdf = is_bdf(road.name, &road.domain, &road.bus, &road.device, &road.function) == 1;
  road.is_ib = !road.is_bdf && is_ib_dev(road.name, road.interface_name) == 1;
  road.is_net = !road.is_bdf && !road.is_ib && is_net_dev(road.name, road.interface_name) == 1;
  // For an address the probe of user-level mode may take the named function as its answer.
  const bool user_level_mode =
      road.is_bdf ? wyrcr_ul_mode::check_knowing(road.domain, road.bus, road.device, road.function) == 1
                  : (road.is_ib || road.is_net) && check_ul_mode() == 1;
  if ((road.is_bdf || road.is_ib || road.is_net) && user_level_mode) {
    if (!has(road.name, "cable")) {
      wyrcr_open::release_handle(h);
      return road.is_bdf ? mopen_ul(road.original) : user_level_by_interface(&road);
    }
    if (!road.is_net) road.user_level = true;
  }

  const char *object_name = road.node_path[0] ? road.node_path : road.name;
  uint8_t served = 0;
  errno = 0;
  if (kiv_core_init(h, object_name, i2c_addr_type, &served, road.chip_port, road.chip_index,
                    road.chip_open || h->retimer.retimer_over_usb, 0) != 0)
    return fail(h, errno ? errno : ENODEV);
  if (h->dev_flags == MDEVS_GPU_DRIVER) return h;
  road.served = served != 0;

  if (road.user_level && has(road.name, "cable")) {
    wyrcr_open::release_handle(h);
    h = nullptr;
  }
  if (int error = wyrcr_open::parse_cable_suffix(&road)) return fail(h, error);
  if (!h) return user_level_cable(&road);
  if (road.cable) h->cable_handle = 1;

  if (!road.node_path[0]) snprintf(road.node_path, sizeof road.node_path, "%s", road.name);
  snprintf(h->dev_name, sizeof h->dev_name, "%s", road.node_path);
  h->swap_callback = mpci_change_ker;

  // The discovery records are read only for a name they resolve (an address or interface
  // name) or for a PCI driver node, whose record the handle copies; every other name opens
  // without walking the system's devices. Of the records only those the road can use are
  // filled in: an address or a node reads the sysfs details of its own function alone.
  const bool resolves = road.is_bdf || road.is_ib || road.is_net;
  const uint32_t name_flags = get_device_flags(road.name);
  const bool copies_record = (name_flags & MDEVS_PCI_CR) && !(name_flags & MDEVS_LIVEFISH);
  int count = 0;
  dev_info *records = resolves || copies_record
                          ? wyrcr_records::build_kept(kAllDeviceTypes, 1, road_keeps, &road, &count)
                          : nullptr;
  if (resolves) {
    if (int error = resolve_through_discovery(&road, records, count)) {
      mdevices_info_destroy(records, count);
      return fail(h, error);
    }
  }
  h->dev_flags = get_device_flags(road.name);
  int info_failed = init_dev_info(h, road.name, records, count);
  mdevices_info_destroy(records, count);
  if (info_failed) return fail(h, ENOENT);

  if (road.served && !road.cable) return h;
  if (has(road.name, ":")) return wyrcr_open::open_remote(h, &road);
  return wyrcr_open::open_local(h, &road);
}

}  // extern "C"
