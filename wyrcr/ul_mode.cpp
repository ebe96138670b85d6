// Whether the library works in user-level mode (without the kernel driver's device nodes).
// The answer is computed once per process.
#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include "platform/platform.h"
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

// True when user-level discovery finds at least one device.
bool user_level_devices_present() {
  // The listing reports -1 while the buffer is too small; beyond this size something is
  // wrong with the directory and no answer is better than exhausting memory.
  constexpr int kMaxBuffer = 64 << 20;
  for (int size = 4096; size <= kMaxBuffer; size *= 2) {
    char *buffer = static_cast<char *>(malloc(static_cast<size_t>(size)));
    if (!buffer) return false;
    int found = mdevices_v_ul(buffer, size, 255, 0);
    free(buffer);
    if (found != -1) return found > 0;
  }
  return false;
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
