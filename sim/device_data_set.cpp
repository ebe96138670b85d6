// The simulated adapter's entry in the project's device-information data set.
#include "sim/device_data_set.h"

#include <json/json.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace sim {

// Locates the data set next to the running executable and pulls one adapter's ICMD addresses out
// of its JSON file. The directory that the first function yields can be handed straight to the
// second. The reader checks file, member, group and keys in that order and reports the first
// problem it meets.
std::string DataSetDirBesideExecutable() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "device_info/json";
  std::string exe(path, static_cast<size_t>(n));
  return exe.substr(0, exe.rfind('/')) + "/device_info/json";
}

bool ReadIcmdCrAddresses(const std::string &dir, uint16_t hw_id, IcmdCrAddresses *out,
                         std::string *error) {
  char id[8];
  // Id 0x0216 gives "0x216"; the longest result, "0xffff", is 6 characters plus the terminator and
  // fits.
  std::snprintf(id, sizeof id, "0x%x", hw_id);
  const std::string path = dir + "/" + id + ".json";
  std::ifstream in(path);
  if (!in) {
    *error = "cannot open " + path;
    return false;
  }
  Json::CharReaderBuilder builder;
  Json::Value root;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors)) {
    *error = path + ": " + errors;
    return false;
  }
  if (!root.isObject() || !root.isMember(id) || !root[id].isObject()) {
    *error = path + ": no member " + id;
    return false;
  }
  const Json::Value &group = root[id]["wyrcr_icmd_info"];
  if (!group.isObject()) {
    *error = path + ": no group wyrcr_icmd_info";
    return false;
  }
  struct Key {
    const char *name;
    uint32_t *field;
  };
  // Filled locally and copied to `out` after the last key, so a failed call leaves the caller's
  // struct untouched.
  IcmdCrAddresses a{};
  const Key keys[] = {
      {"cmd_ptr_address", &a.cmd_ptr_address},
      {"version_address", &a.version_address},
      {"version_bit_offset", &a.version_bit_offset},
      {"semaphore_address", &a.semaphore_address},
      {"static_cfg_not_done_address", &a.static_cfg_not_done_address},
      {"static_cfg_not_done_offset", &a.static_cfg_not_done_offset},
  };
  for (const Key &k : keys) {
    const Json::Value &v = group[k.name];
    // Looking up an absent key in a const value yields null, which is not an integer, so one test
    // covers both cases.
    if (!v.isInt()) {
      *error = path + ": " + k.name + " is missing or not an integer";
      return false;
    }
    *k.field = static_cast<uint32_t>(v.asInt());
  }
  *out = a;
  return true;
}

}  // namespace sim
