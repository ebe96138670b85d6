// Open steps for names that a device object of the object layer serves, and the retimer
// step.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "kiv_core/device/CommunicationType.h"
#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/korjtag/KorJTAGWrapperC.h"
#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "wyrcr/handle/open_steps.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_plugins.h"

namespace {

constexpr uint8_t kAdapterSecondary = 0x48;
constexpr uint8_t kRetimerSecondary = 0x50;
constexpr uint32_t kAdapterI2cGateway = 10;

// Loads the cables plug-in and opens the cable (GPU switch driver names with "_cable").
int open_driver_cable(mfile *h, int cable_index) {
  if (wyrcr_cable_plugin_load(h) != 0) return -1;
  int result = 0;
  if (wyrcr_cable_open(h, cable_index, &result) != 0 || result != 0) return -1;
  return 0;
}

// Whether the configuration places the JTAG access script; says on standard error, whatever
// the environment, what is missing when it does not.
bool jtag_script_configured(const char *name) {
  char why[256];
  if (korjtag_script_configured(why, sizeof why) == 0) return true;
  fprintf(stderr, "-E- %s: the configuration does not place the JTAG access script (kiv_prefix_location in %s): %s\n",
          printable_text(name).c_str(), "/etc/kiv/kiv.conf", why);
  return false;
}

}  // namespace

extern "C" {

int kiv_core_init(mfile *h, const char *name, int i2c_addr_type, uint8_t *served, int port, int index, int chip_flag,
                  int cable_index) {
  *served = 0;
  // A name with ':' is a remote name (the remote server serves it) unless it is a GPU
  // switch driver's name: it gets no device object of its own.
  if (strchr(name, ':') && !strstr(name, "tarpon-")) {
    h->device = nullptr;
    return 0;
  }
  void *device = nullptr;
  errno = 0;
  int type = init_device(name, &device);
  const int open_error = errno;
  h->device = device;
  // The NDC adapter's object opens its node itself and refuses one that is not a character
  // device, or a character device that is not a terminal (/dev/null), before it writes a
  // byte; the name is then no other road's either.
  if (type == COMMUNICATION_TYPE_NONE && strstr(name, "ndc-")) {
    if (int error = wyrcr_open::check_device_node(name)) {
      errno = error;
      return -1;
    }
    if (open_error == ENOTTY) {
      fprintf(stderr, "-E- %s is not a terminal device\n", printable_text(name).c_str());
      errno = ENOTTY;
      return -1;
    }
  }
  switch (type) {
    case COMMUNICATION_TYPE_SWITCH_OS:
      h->access_type = ACCESS_TYPE_SWITCH_OS;
      h->dev_flags = MDEVS_SWITCH_OS;
      h->remote_sock = -1;
      h->i2c_addr_type = static_cast<uint32_t>(i2c_addr_type);
      *served = 1;
      return 0;
    case COMMUNICATION_TYPE_JTAG:
      // Every word runs the access script, which the configuration places: without it no
      // access can work, and the open says what is missing.
      if (!jtag_script_configured(name)) {
        errno = ENOENT;
        return -1;
      }
      h->access_type = ACCESS_TYPE_JTAG;
      h->i2c_addr_type = static_cast<uint32_t>(i2c_addr_type);
      h->remote_sock = -1;
      h->jtag_index = get_jtag_index(name);
      *served = 1;
      return 0;
    case COMMUNICATION_TYPE_WYRUSB:
      h->access_type = ACCESS_TYPE_USB_ADAPTER;
      h->dev_flags = MDEVS_I2C_MASTER;
      h->i2c_gw_addr = kAdapterI2cGateway;
      h->i2c_secondary = kAdapterSecondary;
      h->i2c_addr_type = static_cast<uint32_t>(i2c_addr_type);
      h->remote_sock = -1;
      if (strand_open(h, port, index, chip_flag) != 0) return -1;
      *served = 1;
      return 0;
    case COMMUNICATION_TYPE_GPU_DRIVER:
      h->i2c_addr_type = static_cast<uint32_t>(i2c_addr_type);
      h->remote_sock = -1;
      h->dev_flags = MDEVS_GPU_DRIVER;
      h->access_type = ACCESS_TYPE_GPU_DRIVER;
      *served = 1;
      return strstr(name, "_cable") ? open_driver_cable(h, cable_index) : 0;
    case COMMUNICATION_TYPE_NDC:
      *served = 1;
      h->remote_sock = -1;
      h->dev_flags = MDEVS_I2C_MASTER;
      h->i2c_secondary = kAdapterSecondary;
      h->i2c_addr_type = static_cast<uint32_t>(i2c_addr_type);
      h->access_type = ACCESS_TYPE_NDC;
      return change_i2c_secondary_address(h) != 0 ? -1 : 0;
    default:
      return 0;
  }
}

int strand_open(mfile *h, int port, int index, int chip_flag) {
  if (!chip_flag) return change_i2c_secondary_address(h) != 0 ? -1 : 0;
  set_force_i2c_address(kAdapterSecondary);
  int result = 0;
  if (wyrcr_cable_plugin_load(h) == 0 && wyrcr_cable_chip_open(h, port, index, &result) == 0 && result == 0) return 0;
  printf("failed to call cordlet_chip_open");
  return -1;
}

int mopen_retimer(const char *name, mfile *h) {
  retimer_params *r = &h->retimer;
  r->retimer_adapter_index = -1;
  r->retimer_over_usb = 0;
  if (!strstr(name, "_rt")) return 0;
  r->retimer_addr_width = 4;
  snprintf(r->retimer_name, sizeof r->retimer_name, "%s", name);
  if (strstr(name, "wyrusb")) {
    r->retimer_adapter_index = 0;
    r->retimer_over_usb = 1;
    r->retimer_i2c_secondary = kRetimerSecondary;
  }
  return 0;
}

}  // extern "C"
