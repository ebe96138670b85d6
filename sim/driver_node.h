// A simulated driver node: the kernel driver's requests on /dev/zun nodes and on the
// per-device nodes, answered from a simulated adapter, behind the platform seam.
//
//   auto node = sim::InstallDriverNode(device, "/dev/zun/wyr7301_pciconf0");
//
// Word and block requests reach the device's address spaces directly. Driver information,
// gateway information and device parameters report what the options say. A mapped node
// (names with "pci" but not "pciconf") also answers the map-size request and mmap with a
// live window of CR space (see mapped_window.h).
#ifndef BRENMOOR_SIM_DRIVER_NODE_H
#define BRENMOOR_SIM_DRIVER_NODE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/journal.h"
#include "sim/mapped_window.h"

namespace sim {

class Device;

struct DriverNodeOptions {
  bool answers_driver_info = true;  // false: the out-of-sync driver
  uint32_t driver_info = 1;
  bool answers_vsec_info = true;  // false: an old driver without address spaces
  uint64_t map_size = 0x100000;   // 0: the map-size request fails
  uint32_t flush_slot = 0;
  std::vector<uint8_t> vpd = std::vector<uint8_t>(256, 0);  // the VPD the VPD requests see
};

// The address-space bits a gateway reports for the spaces it supports (bit 0: probed).
uint32_t SupportedSpaceBits(const Device &device);

class DriverNode : public plat_test::DeviceHook {
 public:
  DriverNode(std::shared_ptr<Device> device, const DriverNodeOptions &options = {});

  int Ioctl(unsigned long request, void *arg) override;
  void *Mmap(size_t length, int prot, int flags, off_t offset) override;
  int Munmap(void *addr, size_t length) override;

  AccessorId accessor() const { return who_; }
  DriverNodeOptions &options() { return options_; }
  MappedWindows &windows() { return windows_; }

 private:
  int Dispatch(unsigned long request, void *arg);
  int Word(bool write, uint32_t space, uint32_t offset, uint32_t *data);
  int Block(bool write, void *arg);
  int Vpd(bool write, uint32_t offset, uint32_t *data);

  std::shared_ptr<Device> device_;
  DriverNodeOptions options_;
  AccessorId who_;
  MappedWindows windows_;
};

std::shared_ptr<DriverNode> InstallDriverNode(std::shared_ptr<Device> device,
                                              const std::string &path,
                                              const DriverNodeOptions &options = {});

}  // namespace sim

#endif
