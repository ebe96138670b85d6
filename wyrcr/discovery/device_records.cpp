// Device records: one record per discovered device with its PCI address, identifiers, node
// names, RDMA and network interface names, NUMA node and virtual functions.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "wyrcr/discovery/device_listing.h"
#include "wyrcr/discovery/device_records.h"
#include "wyrcr/discovery/function_directory.h"
#include "wyrcr/discovery/pci_sysfs_internal.h"
#include "wyrcr/discovery/sysfs_util.h"
#include "wyrcr/wyrcr.h"

using wyrcr_sysfs::copy_name;

namespace {

// The names of one listing, built once. False (errno ENOMEM) when memory runs out.
template <typename Listing>
bool collect_names(Listing listing, std::vector<std::string> *names) {
  try {
    listing(names);
    return true;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  }
}

// A zero-filled array of `count` records. A record spans more than a page (most of it is
// the NUMA text) and touches nearly every page it spans: a large array is backed at once,
// by large pages where the system has them, instead of by a fault at each page.
dev_info *allocate_records(size_t count) {
  dev_info *records = static_cast<dev_info *>(calloc(count, sizeof(dev_info)));
  if (records) plat_prepare_large_array(records, count * sizeof(dev_info));
  return records;
}

// The lists, NUMA text and (when asked) virtual functions of a PCI record whose address is
// set. The virtual functions need the function directory's entries, and those entries then
// tell which name directories there are to read.
void gather_pci_details(wyrcr_sysfs::FunctionDirectory &dir, dev_info *record, bool with_vfs) {
  if (with_vfs) dir.list();
  record->rdma_names = dir.names(true);
  record->net_names = dir.names(false);
  dir.numa_node(record->numa_node);
  if (with_vfs) record->vf_info = dir.virtual_functions(&record->vf_count);
}

// The four numbers of an address in the kernel's form "DDDD:BB:DD.F" (hexadecimal digits
// of fixed count, nothing after them), read as sscanf("%x:%x:%x.%x") reads them; false for
// any other text.
bool reads_kernel_address(const char *text, unsigned *domain, unsigned *bus, unsigned *device, unsigned *function) {
  static const char kForm[] = "hhhh:hh:hh.h";
  unsigned values[4] = {0, 0, 0, 0};
  int field = 0;
  for (size_t i = 0; i < sizeof kForm - 1; ++i) {
    const char c = text[i];
    if (kForm[i] != 'h') {
      if (c != kForm[i]) return false;
      ++field;
      continue;
    }
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    values[field] = values[field] << 4 | digit;
  }
  if (text[sizeof kForm - 1] != '\0') return false;
  *domain = values[0];
  *bus = values[1];
  *device = values[2];
  *function = values[3];
  return true;
}

// The identity of a user-level record from the listed address text: false when the text
// does not read as an address or does not fit.
bool set_user_level_identity(dev_info *r, const char *address) {
  unsigned d = 0, b = 0, dv = 0, f = 0;
  // The kernel's own form is read directly; sscanf reads any other (more slowly).
  const bool reads = reads_kernel_address(address, &d, &b, &dv, &f) ||
                     sscanf(address, "%x:%x:%x.%x", &d, &b, &dv, &f) == 4;
  if (!reads || !copy_name(r->dev_name, sizeof r->dev_name, address)) return false;
  r->type = MDEVS_PCI_CR;
  r->ul_discovered = 1;
  copy_name(r->cr_name, sizeof r->cr_name, address);
  r->domain = static_cast<uint16_t>(d);
  r->bus = static_cast<uint8_t>(b);
  r->device = static_cast<uint8_t>(dv);
  r->function = static_cast<uint8_t>(f);
  wyrcr_sysfs::FunctionPath config;
  copy_name(r->conf_name, sizeof r->conf_name, config.set(d, b, dv, f) ? config.entry("config") : nullptr);
  return true;
}

// What sysfs tells about a user-level record whose identity is set; with `devices_fd` (the
// PCI device directory, open) its directory is opened inside that one.
void fill_user_level_details(dev_info *r, bool with_vfs, int devices_fd) {
  wyrcr_sysfs::FunctionDirectory dir(r->domain, r->bus, r->device, r->function, devices_fd);
  gather_pci_details(dir, r, with_vfs);
  uint8_t header[WYRCR_PCI_HEADER_LEN];
  if (wyrcr_sysfs::read_config_header(r->domain, r->bus, r->device, r->function, header, false, dir.descriptor()) == 0)
    wyrcr_sysfs::parse_config_header(header, r);
}

bool keeps(wyrcr_records::Keep keep, const void *context, const dev_info &record) {
  return !keep || keep(record, context);
}

// Index of the driver PCI record (from `first` on) with this address, or -1.
int find_pci_record(const dev_info *records, int first, int made, uint16_t domain, uint8_t bus, uint8_t device,
                    uint8_t function) {
  for (int i = first; i < made; ++i) {
    const dev_info &r = records[i];
    if (r.type == MDEVS_PCI_CR && r.domain == domain && r.bus == bus && r.device == device && r.function == function)
      return i;
  }
  return -1;
}

// Adds the record of one listed driver name, or adds the name to the PCI record of its
// address; the sysfs details of PCI records are read afterwards (fill_driver_details).
void add_driver_record(const std::string &name, dev_info *records, int first, int *made) {
  uint32_t flags = get_device_flags(name.c_str());
  if (flags != MDEVS_PCI_CR) {
    dev_info *r = &records[*made];
    if (!copy_name(r->dev_name, sizeof r->dev_name, name.c_str())) return;
    r->type = flags;
    if (flags & MDEVS_REMOTE)
      r->type = MDEVS_REMOTE;
    else if (flags & MDEVS_LIVEFISH)
      r->type = MDEVS_LIVEFISH;
    ++*made;
    return;
  }
  if (name.size() >= WYRCR_DEV_NAME_LEN) return;  // would not fit any name field
  uint16_t domain = 0;
  uint8_t bus = 0, device = 0, function = 0;
  if (get_dev_dbdf(name.c_str(), &domain, &bus, &device, &function) != 0) return;

  int at = find_pci_record(records, first, *made, domain, bus, device, function);
  bool is_new = at < 0;
  if (is_new) at = (*made)++;
  dev_info *r = &records[at];
  bool is_cr = name.find("_cr") != std::string::npos;
  if (is_new) {
    r->type = MDEVS_PCI_CR;
    r->domain = domain;
    r->bus = bus;
    r->device = device;
    r->function = function;
  }
  if (is_new || is_cr) copy_name(r->dev_name, sizeof r->dev_name, name.c_str());
  if (name.find("conf") != std::string::npos)
    copy_name(r->conf_name, sizeof r->conf_name, name.c_str());
  else if (is_cr)
    copy_name(r->cr_name, sizeof r->cr_name, name.c_str());
}

// The configuration header and the other sysfs details of a driver PCI record, once all
// its names are in.
void fill_driver_details(dev_info *r) {
  uint8_t header[WYRCR_PCI_HEADER_LEN];
  if (wyrcr_sysfs::read_config_header(r->domain, r->bus, r->device, r->function, header, true, -1) != 0) return;
  wyrcr_sysfs::parse_config_header(header, r);
  wyrcr_sysfs::FunctionDirectory dir(r->domain, r->bus, r->device, r->function);
  gather_pci_details(dir, r, true);
}

// Fills the kept driver records from `first` on and moves them down over the others (which
// own nothing yet), keeping their order: the number of records left.
int keep_driver_records(dev_info *records, int first, int made, wyrcr_records::Keep keep, const void *context) {
  int left = first;
  for (int i = first; i < made; ++i) {
    if (!keeps(keep, context, records[i])) continue;
    if (left != i) records[left] = records[i];
    if (records[left].type == MDEVS_PCI_CR) fill_driver_details(&records[left]);
    ++left;
  }
  if (left < made) memset(&records[left], 0, static_cast<size_t>(made - left) * sizeof(dev_info));
  return left;
}

// The user-level records in an array with room for `spare` zero-filled records after them
// (null when there are none).
dev_info *build_user_level_records(uint32_t mask, int *count, int all_functions, size_t spare = 0,
                                   wyrcr_records::Keep keep = nullptr, const void *context = nullptr) {
  if (!(mask & MDEVS_PCI_CR)) return nullptr;  // no user-level name is asked for
  const wyrcr_sysfs::DevicesDirectory devices;
  if (devices.fd() < 0) return nullptr;
  std::vector<std::string> names;
  auto listing = [&](std::vector<std::string> *out) {
    wyrcr_listing::list_user_level_in(devices.fd(), out, mask, all_functions);
  };
  if (!collect_names(listing, &names)) return nullptr;
  if (names.empty()) return nullptr;
  dev_info *records = allocate_records(names.size() + spare);
  if (!records) {
    errno = ENOMEM;
    return nullptr;
  }
  int made = 0;
  for (const std::string &name : names) {
    dev_info *r = &records[made];
    if (!set_user_level_identity(r, name.c_str())) {
      free(records);  // nothing is filled in yet
      return nullptr;
    }
    if (!keeps(keep, context, *r)) {
      memset(r, 0, sizeof *r);
      continue;
    }
    ++made;
  }
  // The records hold their names now: the listing goes before their lists are made.
  std::vector<std::string>().swap(names);
  for (int i = 0; i < made; ++i) fill_user_level_details(&records[i], true, devices.fd());
  if (made == 0) {
    free(records);
    return nullptr;
  }
  *count = made;
  return records;
}

dev_info *build_records(uint32_t mask, int *count, int all_functions, wyrcr_records::Keep keep = nullptr,
                        const void *context = nullptr) {
  const bool user_level = check_ul_mode();
  if (user_level && (mask & ~static_cast<uint32_t>(MDEVS_PCI_CR)) == 0) {
    // The user-level records alone, each naming the device by its address only.
    dev_info *records = build_user_level_records(mask, count, all_functions, 0, keep, context);
    for (int i = 0; records && i < *count; ++i) {
      copy_name(records[i].conf_name, sizeof records[i].conf_name, records[i].dev_name);
      records[i].cr_name[0] = '\0';
    }
    return records;
  }
  // With user-level records the driver's names add the other kinds after them.
  const uint32_t driver_mask = user_level ? mask & ~static_cast<uint32_t>(MDEVS_PCI_CR) : mask;
  std::vector<std::string> names;
  auto listing = [&](std::vector<std::string> *out) { wyrcr_listing::list_devices(out, driver_mask, all_functions); };
  if (!collect_names(listing, &names)) return nullptr;

  // One array for both, so that no record is copied and the records never exist twice.
  dev_info *records = nullptr;
  int user_level_count = 0;
  if (user_level) {
    records = build_user_level_records(mask, &user_level_count, all_functions, names.size(), keep, context);
    for (int i = 0; i < user_level_count; ++i) {
      copy_name(records[i].conf_name, sizeof records[i].conf_name, records[i].dev_name);
      records[i].cr_name[0] = '\0';
    }
  }
  if (!records) {
    if (names.empty()) return nullptr;
    records = allocate_records(names.size());
    if (!records) {
      errno = ENOMEM;
      return nullptr;
    }
  }

  int made = user_level_count;
  for (const std::string &name : names) add_driver_record(name, records, user_level_count, &made);
  made = keep_driver_records(records, user_level_count, made, keep, context);
  if (made == 0) {
    free(records);
    return nullptr;
  }
  *count = made;
  return records;
}

}  // namespace

namespace wyrcr_records {

dev_info *build_kept(uint32_t mask, int all_functions, Keep keep, const void *context, int *count) {
  int made = 0;
  dev_info *records = nullptr;
  try {
    records = build_records(mask, &made, all_functions, keep, context);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
  }
  *count = records ? made : 0;
  return records;
}

bool user_level_record(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, dev_info *out) {
  memset(out, 0, sizeof *out);
  // Discovery keeps 16 bits of the domain and 8 of the rest: no listed function has a
  // larger number.
  if (domain > 0xFFFF || bus > 0xFF || device > 0xFF || function > 0xFF) return false;
  char address[WYRCR_DEV_NAME_LEN];
  // The kernel names each function in sysfs by this form of its address.
  if (!wyrcr_sysfs::format(address, sizeof address, "%04x:%02x:%02x.%x", domain, bus, device, function)) return false;
  try {
    if (!wyrcr_listing::lists_user_level_function(address, 1)) return false;
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return false;
  }
  if (!set_user_level_identity(out, address)) return false;
  fill_user_level_details(out, false, -1);
  return true;
}

void free_record_lists(dev_info *record) {
  destroy_ib_net_devs(record->rdma_names);
  destroy_ib_net_devs(record->net_names);
  wyrcr_sysfs::destroy_vf_info(record->vf_info, record->vf_count);
  record->rdma_names = record->net_names = nullptr;
  record->vf_info = nullptr;
  record->vf_count = 0;
}

}  // namespace wyrcr_records

extern "C" {

dev_info *mdevices_info(uint32_t mask, int *count) { return mdevices_info_v(mask, count, 0); }

dev_info *mdevices_info_v(uint32_t mask, int *count, int all_functions) {
  int made = 0;
  dev_info *records = build_records(mask, &made, all_functions);
  if (count) *count = records ? made : 0;
  if (!count && records) {  // nobody could free what the caller cannot count
    mdevices_info_destroy(records, made);
    return nullptr;
  }
  return records;
}

dev_info *mdevices_info_ul(uint32_t mask, int *count) { return mdevices_info_v_ul(mask, count, 0); }

dev_info *mdevices_info_v_ul(uint32_t mask, int *count, int all_functions) {
  int made = 0;
  dev_info *records = nullptr;
  try {
    records = build_user_level_records(mask, &made, all_functions);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
  }
  if (count) *count = records ? made : 0;
  if (!count && records) {
    mdevices_info_destroy(records, made);
    return nullptr;
  }
  return records;
}

void mdevices_info_destroy(dev_info *records, int count) {
  if (!records) return;
  for (int i = 0; i < count; ++i) wyrcr_records::free_record_lists(&records[i]);
  free(records);
}

void mdevices_info_destroy_ul(dev_info *records, int count) { mdevices_info_destroy(records, count); }

void set_dev_info(dev_info *record, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  if (!record) return;
  destroy_ib_net_devs(record->rdma_names);
  destroy_ib_net_devs(record->net_names);
  record->domain = static_cast<uint16_t>(domain);
  record->bus = static_cast<uint8_t>(bus);
  record->device = static_cast<uint8_t>(device);
  record->function = static_cast<uint8_t>(function);
  record->rdma_names = get_ib_net_devs(domain, bus, device, function, 1);
  record->net_names = get_ib_net_devs(domain, bus, device, function, 0);
  get_numa_node(domain, bus, device, function, record->numa_node);
}

}  // extern "C"
