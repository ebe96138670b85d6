// Bounded path formatting, copies, directory listings and link tests for discovery.
#include "wyrcr/discovery/sysfs_util.h"

#include <dirent.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "wyrcr/wyrcr.h"

namespace wyrcr_sysfs {

bool format(char *out, size_t size, const char *fmt, ...) {
  if (!out || size == 0) return false;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(out, size, fmt, ap);
  va_end(ap);
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool copy_name(char *out, size_t size, const char *src) {
  if (!out || size == 0) return false;
  size_t len = src ? strlen(src) : 0;
  if (!src || len >= size) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, src, len + 1);
  return true;
}

bool list_dir(const char *path, std::vector<std::string> *names) {
  DIR *dir = plat_opendir(path);
  if (!dir) return false;
  try {
    while (struct dirent *entry = plat_readdir(dir)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      names->emplace_back(entry->d_name);
    }
  } catch (...) {
    plat_closedir(dir);
    throw;
  }
  plat_closedir(dir);
  std::sort(names->begin(), names->end());
  return true;
}

bool exists_entry(const char *path) {
  struct stat st;
  return plat_lstat(path, &st) == 0;
}

bool function_dir(char *out, size_t size, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  return format(out, size, "%s/%04x:%02x:%02x.%x", kPciDevices, domain, bus, device, function);
}

bool is_virtual_function(const char *function_name) {
  char path[WYRCR_DEV_NAME_LEN];
  return format(path, sizeof path, "%s/%s/physfn", kPciDevices, function_name) && exists_entry(path);
}

char **make_name_list(const std::vector<std::string> &names) {
  if (names.empty()) return nullptr;
  char **list = static_cast<char **>(calloc(names.size() + 1, sizeof(char *)));
  if (!list) throw std::bad_alloc();
  for (size_t i = 0; i < names.size(); ++i) {
    list[i] = strdup(names[i].c_str());
    if (!list[i]) {
      destroy_ib_net_devs(list);
      throw std::bad_alloc();
    }
  }
  return list;
}

}  // namespace wyrcr_sysfs
