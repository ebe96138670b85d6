// Whether the library works in user-level mode (without the kernel driver's device nodes).
// The answer is computed once per process.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "wyrcr/device_listing.h"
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

// True when user-level discovery finds a device; the search ends at the first.
bool user_level_devices_present() {
  try {
    std::vector<std::string> names;
    return wyrcr_listing::list_user_level(&names, 255, 0, 1) > 0;
  } catch (const std::bad_alloc &) {
    return false;
  }
}

}  // namespace

extern "C" int check_ul_mode(void) {
  if (ul_mode_answer != -1) return ul_mode_answer;
  plat_register_cache_reset(forget_ul_mode);
  int answer = 1;
  if (driver_nodes_present()) answer = 0;
  if (answer == 1 && !user_level_devices_present()) answer = 0;
  ul_mode_answer = answer;
  return ul_mode_answer;
}
