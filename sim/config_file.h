// A simulated PCI configuration file (the sysfs "config" file of the adapter): pread,
// pwrite, read and write reach the simulated configuration space, with its gateway and
// legacy window, behind the platform seam.
//
//   auto cfg = sim::InstallConfigFile(device, "/sys/bus/pci/devices/0000:e2:00.0/config");
#ifndef BRENMOOR_SIM_CONFIG_FILE_H
#define BRENMOOR_SIM_CONFIG_FILE_H

#include <memory>
#include <string>

#include "platform/platform_test.h"
#include "sim/journal.h"

namespace sim {

class Device;

class ConfigFile : public plat_test::DeviceHook {
 public:
  explicit ConfigFile(std::shared_ptr<Device> device);

  int Open(int flags) override;
  ssize_t Read(void *buf, size_t count) override;
  ssize_t Write(const void *buf, size_t count) override;
  ssize_t Pread(void *buf, size_t count, off_t offset) override;
  ssize_t Pwrite(const void *buf, size_t count, off_t offset) override;
  mode_t Mode() const override;

  AccessorId accessor() const { return who_; }

 private:
  // Applies an injected fault and the end of the space to `count`; false (errno set) when
  // the transfer fails.
  bool Prepare(bool write, size_t *count, off_t offset);

  std::shared_ptr<Device> device_;
  AccessorId who_;
  off_t position_ = 0;
};

std::shared_ptr<ConfigFile> InstallConfigFile(std::shared_ptr<Device> device,
                                              const std::string &path);

}  // namespace sim

#endif
