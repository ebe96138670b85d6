// The gearbox open step: a "_gbox" name becomes the handle's gearbox block (type, device or
// manager, index, lane, the path that reaches the gearbox). A gearbox behind a switch is
// opened on the switch's driver node, with the register-access plug-in loaded to carry
// every access to the gearbox.
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

constexpr uint8_t kManagerSecondary = 0x33;
constexpr uint8_t kDeviceSecondary = 0x48;
constexpr uint8_t kGearboxAddressWidth = 4;
constexpr uint32_t kCorvid = 1;
constexpr uint32_t kIbexa = 2;
constexpr const char *kManagerSuffix = "mngr";
constexpr const char *kDriverDir = "/dev/zun/";
// Characters of "switch" and the one separator after it.
constexpr size_t kSwitchPrefixLen = 7;

bool has(const char *text, const char *part) { return strstr(text, part) != nullptr; }

int refuse() {
  errno = EINVAL;
  return 1;
}

// Device or manager, with the other name derived. False for a device name whose index
// is not a digit, or whose manager name would not fit.
bool take_role(const char *name, gearbox_params *g) {
  if (has(name, "_mngr")) {
    g->is_gearbox_manager = 1;
    snprintf(g->manager_name, sizeof g->manager_name, "%s", name);
    g->device_name[0] = '\0';
    return true;
  }
  size_t length = strlen(name);
  char index = length ? name[length - 1] : '\0';
  if (!isdigit(static_cast<unsigned char>(index))) return false;
  if (length - 1 + strlen(kManagerSuffix) >= sizeof g->manager_name) return false;
  g->is_gearbox_device = 1;
  g->gearbox_index = index - '0';
  snprintf(g->device_name, sizeof g->device_name, "%s", name);
  snprintf(g->manager_name, sizeof g->manager_name, "%.*s%s", static_cast<int>(length - 1), name, kManagerSuffix);
  return true;
}

uint32_t path_of(const char *name) {
  if (has(name, "wyrusb")) return GEARBOX_PATH_USB_ADAPTER;
  if (has(name, "i2c")) return GEARBOX_PATH_LINUX_I2C;
  const char *sw = strstr(name, "switch");
  if (sw && sw < strstr(name, "_gbox")) return GEARBOX_PATH_BEHIND_SWITCH;
  return GEARBOX_PATH_NONE;
}

// The switch's node text: from seven characters after "switch" up to "_gbox". False when
// it is empty or would start after its end.
bool switch_node_text(const char *name, const char **start, int *length) {
  const char *sw = strstr(name, "switch");
  const char *gbox = strstr(name, "_gbox");
  if (static_cast<size_t>(gbox - sw) <= kSwitchPrefixLen) return false;
  *start = sw + kSwitchPrefixLen;
  *length = static_cast<int>(gbox - *start);
  return true;
}

// A gearbox behind a switch: the plug-in, the switch name and, for a local name, the
// switch's driver node in place of the name.
int behind_switch(char *name, mfile *h) {
  gearbox_params *g = &h->gearbox;
  const char *start = nullptr;
  int length = 0;
  bool remote = has(name, ":");
  if (!remote && !switch_node_text(name, &start, &length)) return refuse();
  if (reg_access_lib_load(h) != 0) return 1;
  snprintf(g->switch_name, sizeof g->switch_name, "%s", name);
  if (remote) return 0;
  // The text is shorter than the name less "switch_" and "_gbox", so the node path fits.
  char node[WYRCR_HANDLE_NAME_LEN];
  snprintf(node, sizeof node, "%s%.*s", kDriverDir, length, start);
  snprintf(g->switch_node_path, sizeof g->switch_node_path, "%s", node);
  snprintf(name, WYRCR_HANDLE_NAME_LEN, "%s", node);
  return 0;
}

}  // namespace

extern "C" {

int mopen_gearbox(char *name, mfile *h) {
  gearbox_params *g = &h->gearbox;
  g->is_gearbox_device = 0;
  g->is_gearbox_manager = 0;
  g->gearbox_index = -1;
  g->gearbox_lane = -1;
  g->gearbox_path = GEARBOX_PATH_NONE;
  g->gearbox_type = 0;
  if (!has(name, "_gbox")) return 0;

  g->gearbox_type = has(name, "ibexa") ? kIbexa : kCorvid;
  g->gearbox_lane = 0;
  g->gearbox_addr_width = kGearboxAddressWidth;
  h->access_type = ACCESS_TYPE_GEARBOX;
  if (const char *lane = strstr(name, "_ln")) {
    if (isdigit(static_cast<unsigned char>(lane[3]))) g->gearbox_lane = lane[3] - '0';
  }
  if (!take_role(name, g)) return refuse();
  g->gearbox_path = path_of(name);
  if (g->gearbox_path == GEARBOX_PATH_BEHIND_SWITCH) {
    if (int rc = behind_switch(name, h)) return rc;
  }
  update_gearbox_mFile(h, g->is_gearbox_device, g->is_gearbox_manager);
  return 0;
}

void update_gearbox_mFile(mfile *h, int is_device, int is_manager) {
  if (!h || (!is_device && !is_manager)) return;
  uint8_t secondary = is_manager ? kManagerSecondary : kDeviceSecondary;
  h->gearbox.gearbox_i2c_secondary = secondary;
  h->i2c_secondary = secondary;
  mset_i2c_addr_width(h, kGearboxAddressWidth);
}

}  // extern "C"
