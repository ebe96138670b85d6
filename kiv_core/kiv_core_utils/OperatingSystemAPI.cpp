/*
 * Tests for a file by resolving its path and opening the result; failure at either step gives
 * false.
 */
#include "kiv_core/kiv_core_utils/OperatingSystemAPI.h"

#include <climits>
#include <fstream>

#include "platform/platform.h"

bool OperatingSystemAPI::FileExists(const std::string &path) {
  char real[PATH_MAX];
  if (plat_resolve_path(path.c_str(), real, sizeof real) != 0) return false;
  std::ifstream in(real);
  return in.is_open();
}
