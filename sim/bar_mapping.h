// A simulated BAR resource file (the sysfs "resource0" of the adapter): mmap gives a
// window of CR space whose loads and stores reach the device as they happen (see
// mapped_window.h).
//
//   auto bar = sim::InstallBarMapping(device, "/sys/bus/pci/devices/0000:e2:00.0/resource0");
#ifndef BRENMOOR_SIM_BAR_MAPPING_H
#define BRENMOOR_SIM_BAR_MAPPING_H

#include <memory>
#include <string>

#include "platform/platform_test.h"
#include "sim/mapped_window.h"

namespace sim {

class Device;

class BarMapping : public plat_test::DeviceHook {
 public:
  explicit BarMapping(std::shared_ptr<Device> device);

  void *Mmap(size_t length, int prot, int flags, off_t offset) override;
  int Munmap(void *addr, size_t length) override;
  mode_t Mode() const override;

  MappedWindows &windows() { return windows_; }

 private:
  MappedWindows windows_;
};

std::shared_ptr<BarMapping> InstallBarMapping(std::shared_ptr<Device> device,
                                              const std::string &path);

}  // namespace sim

#endif
