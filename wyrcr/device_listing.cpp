// Device listing: the names of the devices that can be opened here, from the driver's node
// directory or, in user-level mode, from the PCI functions in sysfs.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/sysfs_util.h"
#include "wyrcr/wyrcr.h"

namespace {

// Consecutive NUL-terminated names in the caller's buffer.
class NameWriter {
 public:
  NameWriter(char *buffer, int size) : buffer_(buffer), size_(buffer && size > 0 ? static_cast<size_t>(size) : 0) {}

  // Appends prefix + name; false when it does not fit, with its NUL, in the buffer.
  bool Append(const char *prefix, const char *name) {
    size_t prefix_len = strlen(prefix), name_len = strlen(name);
    size_t need = prefix_len + name_len + 1;
    if (need > size_ - used_) return false;
    memcpy(buffer_ + used_, prefix, prefix_len);
    memcpy(buffer_ + used_ + prefix_len, name, name_len + 1);
    used_ += need;
    ++count_;
    return true;
  }

  int count() const { return count_; }

 private:
  char *buffer_;
  size_t size_;
  size_t used_ = 0;
  int count_ = 0;
};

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

// The vendor id in a function's "vendor" file; false when the file does not open.
bool read_vendor(const std::string &function_name, unsigned long *vendor) {
  char path[WYRCR_DEV_NAME_LEN];
  if (!wyrcr_sysfs::format(path, sizeof path, "%s/%s/vendor", wyrcr_sysfs::kPciDevices, function_name.c_str()))
    return false;
  FILE *file = plat_fopen(path, "r");
  if (!file) return false;
  char line[64];
  *vendor = fgets(line, sizeof line, file) ? strtoul(line, nullptr, 0) : 0;
  fclose(file);
  return true;
}

// The user-level listing into `out`: its count, -1 when the buffer is too small, -2 when
// sysfs or a vendor file cannot be read.
int list_user_level(NameWriter &out, uint32_t mask, int all_functions) {
  if (!(mask & MDEVS_PCI_CR)) return 0;
  std::vector<std::string> entries;
  if (!wyrcr_sysfs::list_dir(wyrcr_sysfs::kPciDevices, &entries)) return -2;
  for (const std::string &entry : entries) {
    const char *name = entry.c_str();
    if (name[0] == '.' || entry.size() > kMaxFunctionName) continue;
    if (!all_functions) {
      if (!endswith(name, ".0")) continue;
      if (!endswith(name, "00.0") && wyrcr_sysfs::is_virtual_function(name)) continue;
    }
    unsigned long vendor = 0;
    if (!read_vendor(entry, &vendor)) return -2;
    if (vendor != WYRCR_PCI_VENDOR_ID || !is_supported_device(name)) continue;
    if (!out.Append("", name)) return -1;
  }
  return out.count();
}

// Entries of a driver directory whose flags share a bit with `mask` and hold `required`
// (any bit of it), listed as prefix + entry name. False when the buffer is too small.
bool list_driver_dir(NameWriter &out, const char *dir, const char *prefix, uint32_t mask, uint32_t required) {
  std::vector<std::string> entries;
  if (!wyrcr_sysfs::list_dir(dir, &entries)) return true;  // a missing directory adds nothing
  for (const std::string &entry : entries) {
    if (entry[0] == '.') continue;
    uint32_t flags = get_device_flags(entry.c_str());
    if ((flags & mask) && (flags & required) && !out.Append(prefix, entry.c_str())) return false;
  }
  return true;
}

int list_devices(char *buffer, int size, uint32_t mask, int all_functions) {
  NameWriter out(buffer, size);
  if (check_ul_mode()) {
    if (list_user_level(out, mask, all_functions) == -1) return -1;
  } else {
    std::vector<std::string> entries;
    if (wyrcr_sysfs::list_dir("/dev/zun", &entries)) {
      for (const std::string &entry : entries) {
        const char *name = entry.c_str();
        if (name[0] == '.' || (!all_functions && ignore_device(name))) continue;
        uint32_t flags = get_device_flags(name);
        if (!(flags & mask) || (flags & (MDEVS_CABLE | MDEVS_CABLE_CHIP))) continue;
        if (!out.Append("/dev/zun/", name)) return -1;
      }
    }
  }
  const uint32_t cables = MDEVS_CABLE | MDEVS_CABLE_CHIP;
  if ((mask & cables) && !list_driver_dir(out, "/dev/zun", "", mask, cables)) return -1;
  if ((mask & MDEVS_GEARBOX) && !list_driver_dir(out, "/dev/zun/gbox", "/dev/zun/gbox/", mask, MDEVS_GEARBOX))
    return -1;
  if ((mask & MDEVS_RETIMER) &&
      !list_driver_dir(out, "/dev/zun/retimer", "/dev/zun/retimer/", mask, MDEVS_RETIMER))
    return -1;
  return out.count();
}

}  // namespace

extern "C" {

int mdevices(char *buffer, int size, uint32_t mask) { return mdevices_v(buffer, size, mask, 0); }

int mdevices_v(char *buffer, int size, uint32_t mask, int all_functions) {
  try {
    return list_devices(buffer, size, mask, all_functions);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
}

int mdevices_ul(char *buffer, int size, uint32_t mask) { return mdevices_v_ul(buffer, size, mask, 0); }

int mdevices_v_ul(char *buffer, int size, uint32_t mask, int all_functions) {
  try {
    NameWriter out(buffer, size);
    return list_user_level(out, mask, all_functions);
  } catch (const std::bad_alloc &) {
    errno = ENOMEM;
    return -1;
  }
}

}  // extern "C"
