// Whether the library works in user-level mode (without the kernel driver's device nodes).
// The answer is computed once per process.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <new>

#include "platform/platform.h"
#include "wyrcr/discovery/device_listing.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/wyrcr.h"

namespace {

// -1 until computed, then 0 or 1.
int ul_mode_answer = -1;

void forget_ul_mode() { ul_mode_answer = -1; }

// A driver configuration or CR node in "/dev/zun" means the driver is present.
bool driver_nodes_present() {
  DIR *dir = plat_opendir("/dev/zun");
  if (!dir) return false;
  bool found = false;
  while (struct dirent *entry = plat_readdir(dir)) {
    const char *name = entry->d_name;
    if (name[0] == '.' || strchr(name, ':')) continue;
    if (strstr(name, "pci_cr") || strstr(name, "_pciconf")) {
      found = true;
      break;
    }
  }
  plat_closedir(dir);
  return found;
}

// True when user-level discovery finds a device: at once when it would list `known` (a
// sysfs function name, or null), else by a search that ends at the first device.
bool user_level_devices_present(const char *known) {
  const uint32_t all_types = 255;
  try {
    if (known && wyrcr_listing::lists_user_level_function(known, 0)) return true;
    return wyrcr_listing::lists_any_user_level_function(all_types, 0);
  } catch (const std::bad_alloc &) {
    return false;
  }
}

int decide(const char *known) {
  if (ul_mode_answer != -1) return ul_mode_answer;
  plat_register_cache_reset(forget_ul_mode);
  int answer = 1;
  if (driver_nodes_present()) answer = 0;
  if (answer == 1 && !user_level_devices_present(known)) answer = 0;
  ul_mode_answer = answer;
  return ul_mode_answer;
}

}  // namespace

namespace wyrcr_ul_mode {

int check_knowing(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  char name[32];
  const bool fits = domain <= 0xFFFF && bus <= 0xFF && device <= 0xFF && function <= 0xFF;
  if (fits) snprintf(name, sizeof name, "%04x:%02x:%02x.%x", domain, bus, device, function);
  return decide(fits ? name : nullptr);
}

}  // namespace wyrcr_ul_mode

extern "C" int check_ul_mode(void) { return decide(nullptr); }
