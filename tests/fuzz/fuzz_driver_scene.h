// The system a driver node of the adapter 0000:03:00.0 opens in: the configuration naming
// the project's device-information files, the node's address text under /dev/zun and the
// function's configuration header in sysfs, all inside the fuzz tree.
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_DRIVER_SCENE_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_DRIVER_SCENE_H

#include <string>

#include "sim/device_data_set.h"
#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/pci_ids.h"

namespace fuzz_scene {

inline void DriverNodeScene(const std::string &node) {
  fuzz_tree::Write("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
  fuzz_tree::Link("/usr/share/kiv/device_info/json", sim::DataSetDirBesideExecutable());
  fuzz_tree::Write(node, "domain:bus:dev.fn=0000:03:00.0\n");
  fuzz_tree::Write("/var/log/kiv/.keep", "");
  // The maker's vendor id and the simulated adapter's device id, little-endian.
  std::string header(256, '\0');
  header[0] = static_cast<char>(WYRCR_PCI_VENDOR_ID & 0xFF);
  header[1] = static_cast<char>(WYRCR_PCI_VENDOR_ID >> 8);
  header[2] = static_cast<char>(HW_PCI_ID_SIMULATED_ADAPTER & 0xFF);
  header[3] = static_cast<char>(HW_PCI_ID_SIMULATED_ADAPTER >> 8);
  fuzz_tree::Write("/sys/bus/pci/devices/0000:03:00.0/config", header);
}

}  // namespace fuzz_scene

#endif
