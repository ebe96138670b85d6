// Device listing: the names of the devices that can be opened here, from the driver's node
// directory or, in user-level mode, from the PCI functions in sysfs.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "wyrcr/discovery/device_listing.h"
#include "wyrcr/discovery/pci_sysfs_internal.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/discovery/sysfs_util.h"
#include "wyrcr/wyrcr.h"

namespace {

// Copies names into the caller's buffer as consecutive NUL-terminated names: their
// number, or -1 when they do not all fit.
int copy_names(const std::vector<std::string> &names, char *buffer, int size) {
  const size_t room = buffer && size > 0 ? static_cast<size_t>(size) : 0;
  size_t used = 0;
  for (const std::string &name : names) {
    if (name.size() + 1 > room - used) return -1;
    memcpy(buffer + used, name.c_str(), name.size() + 1);
    used += name.size() + 1;
  }
  return static_cast<int>(names.size());
}

// Only function 0 of a driver node family is listed unless every function is asked for.
bool ignore_device(const char *name) {
  int a = 0, b = 0, function = 0;
  if (sscanf(name, "wyr%d_pciconf%d.%d", &a, &b, &function) == 3 && function != 0) return true;
  if (sscanf(name, "wyr%d_pci_cr%d.%d", &a, &b, &function) == 3 && function != 0) return true;
  return false;
}

// Longest sysfs entry taken for a PCI function. A longer entry is no PCI function;
// skipping it keeps its path from being cut into the name of another function.
constexpr size_t kMaxFunctionName = 34;

// The vendor id in a function's "vendor" file; false when the file does not open. With
// `devices_fd` (the PCI device directory, open) the file is opened inside it.
bool read_vendor(const std::string &function_name, int devices_fd, unsigned long *vendor) {
  wyrcr_sysfs::FunctionPath function_path;
  const char *path = function_path.set(function_name.c_str()) ? function_path.entry("vendor") : nullptr;
  if (!path) return false;
  const char *name = wyrcr_sysfs::FunctionPath::from(devices_fd, path);
  char line[64];
  wyrcr_sysfs::FirstLine read = wyrcr_sysfs::read_first_line_at(devices_fd, name, line, sizeof line);
  if (read == wyrcr_sysfs::FirstLine::kNoFile) return false;
  *vendor = read == wyrcr_sysfs::FirstLine::kLine ? strtoul(line, nullptr, 0) : 0;
  return true;
}

// lists_user_level_function, with the PCI device directory open at `devices_fd` (or
// negative).
bool lists_function(const char *name, size_t size, int all_functions, int devices_fd) {
  if (name[0] == '.' || size > kMaxFunctionName) return false;
  if (!all_functions) {
    if (!endswith(name, ".0")) return false;
    if (!endswith(name, "00.0") && wyrcr_sysfs::is_virtual_function(name)) return false;
  }
  unsigned long vendor = 0;
  if (!read_vendor(name, devices_fd, &vendor)) return false;  // gone since the directory was read
  return vendor == WYRCR_PCI_VENDOR_ID && wyrcr_sysfs::supported_device_at(devices_fd, name);
}

// Entries of a driver directory whose flags share a bit with `mask` and hold `required`
// (any bit of it), listed as prefix + entry name.
void list_driver_dir(std::vector<std::string> *names, const char *dir, const char *prefix, uint32_t mask,
                     uint32_t required) {
  std::vector<std::string> entries;
  if (!wyrcr_sysfs::list_dir(dir, &entries)) return;  // a missing directory adds nothing
  for (const std::string &entry : entries) {
    if (entry[0] == '.') continue;
    uint32_t flags = get_device_flags(entry.c_str());
    if ((flags & mask) && (flags & required)) names->push_back(prefix + entry);
  }
}

// The entries of the directory open at `dir_fd`, "." and ".." left out, in name order.
std::vector<std::string> sorted_entries(int dir_fd) {
  std::vector<std::string> entries;
  {
    wyrcr_sysfs::DirectoryReader reader(dir_fd);
    while (const char *entry = reader.next()) entries.emplace_back(entry);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace

namespace wyrcr_listing {

int list_user_level(std::vector<std::string> *names, uint32_t mask, int all_functions) {
  if (!(mask & MDEVS_PCI_CR)) return 0;
  // The directory stays open while its functions are read: each file is looked up from it.
  const wyrcr_sysfs::DevicesDirectory devices;
  if (devices.fd() < 0) return -2;
  return list_user_level_in(devices.fd(), names, mask, all_functions);
}

int list_user_level_in(int devices_fd, std::vector<std::string> *names, uint32_t mask, int all_functions) {
  if (!(mask & MDEVS_PCI_CR)) return 0;
  int found = 0;
  for (const std::string &entry : sorted_entries(devices_fd)) {
    if (!lists_function(entry.c_str(), entry.size(), all_functions, devices_fd)) continue;
    names->push_back(entry);
    ++found;
  }
  return found;
}

bool lists_any_user_level_function(uint32_t mask, int all_functions) {
  if (!(mask & MDEVS_PCI_CR)) return false;
  const wyrcr_sysfs::DevicesDirectory devices;
  if (devices.fd() < 0) return false;
  // In name order, as the listing reads them, so that the search reads the same files
  // whatever order the file system keeps the directory in.
  for (const std::string &entry : sorted_entries(devices.fd()))
    if (lists_function(entry.c_str(), entry.size(), all_functions, devices.fd())) return true;
  return false;
}

bool lists_user_level_function(const std::string &entry, int all_functions) {
  return lists_function(entry.c_str(), entry.size(), all_functions, -1);
}

int list_devices(std::vector<std::string> *names, uint32_t mask, int all_functions) {
  const size_t before = names->size();
  if (check_ul_mode()) {
    list_user_level(names, mask, all_functions);
  } else {
    std::vector<std::string> entries;
    if (wyrcr_sysfs::list_dir("/dev/zun", &entries)) {
      for (const std::string &entry : entries) {
        const char *name = entry.c_str();
        if (name[0] == '.' || (!all_functions && ignore_device(name))) continue;
        uint32_t flags = get_device_flags(name);
        if (!(flags & mask) || (flags & (MDEVS_CABLE | MDEVS_CABLE_CHIP))) continue;
        names->push_back("/dev/zun/" + entry);
      }
    }
  }
  const uint32_t cables = MDEVS_CABLE | MDEVS_CABLE_CHIP;
  if (mask & cables) list_driver_dir(names, "/dev/zun", "", mask, cables);
  if (mask & MDEVS_GEARBOX) list_driver_dir(names, "/dev/zun/gbox", "/dev/zun/gbox/", mask, MDEVS_GEARBOX);
  if (mask & MDEVS_RETIMER) list_driver_dir(names, "/dev/zun/retimer", "/dev/zun/retimer/", mask, MDEVS_RETIMER);
  return static_cast<int>(names->size() - before);
}

}  // namespace wyrcr_listing

extern "C" {

int mdevices(char *buffer, int size, uint32_t mask) { return mdevices_v(buffer, size, mask, 0); }

int mdevices_v(char *buffer, int size, uint32_t mask, int all_functions) {
  try {
    std::vector<std::string> names;
    wyrcr_listing::list_devices(&names, mask, all_functions);
    return copy_names(names, buffer, size);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
}

int mdevices_ul(char *buffer, int size, uint32_t mask) { return mdevices_v_ul(buffer, size, mask, 0); }

int mdevices_v_ul(char *buffer, int size, uint32_t mask, int all_functions) {
  try {
    std::vector<std::string> names;
    int found = wyrcr_listing::list_user_level(&names, mask, all_functions);
    return found < 0 ? found : copy_names(names, buffer, size);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
}

}  // extern "C"
