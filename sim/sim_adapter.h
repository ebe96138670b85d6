// The simulated adapter in one piece: a Device with the Zva firmware installed, and the
// front ends a test puts behind the platform seam. The front ends it installed are taken
// off the seam again when it goes.
//
//   sim::AdapterOptions options;
//   options.limits.group_budget = 8;
//   sim::SimAdapter adapter(options);
//   adapter.AddDriverNode("/dev/zun/wyr7301_pciconf0");
//   adapter.zva().SeedGroup({1, sim::MakeGroupName("seeded"), sim::MakeHartMask({3})});
//   adapter.device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8);
//   adapter.registers().Add(0x9062, 32);  // any other register, as plain storage
//   ... run the code under test ...
//   EXPECT_THAT(adapter.device().ProtocolViolations(), IsEmpty());
//   adapter.device().journal().Registers();
#ifndef BRENMOOR_SIM_SIM_ADAPTER_H
#define BRENMOOR_SIM_SIM_ADAPTER_H

#include <memory>
#include <string>
#include <vector>

#include "sim/bar_mapping.h"
#include "sim/config_file.h"
#include "sim/device.h"
#include "sim/driver_node.h"
#include "sim/register_store.h"
#include "sim/zva_firmware.h"

namespace sim {

struct AdapterOptions {
  DeviceOptions device;
  ZvaLimits limits;
};

class SimAdapter {
 public:
  explicit SimAdapter(const AdapterOptions &options = {});
  ~SimAdapter();
  SimAdapter(const SimAdapter &) = delete;
  SimAdapter &operator=(const SimAdapter &) = delete;

  Device &device() { return *device_; }
  std::shared_ptr<Device> shared_device() { return device_; }
  ZvaModel &zva() { return firmware_.model(); }
  // Plain storage registers for the registers that have no firmware of their own.
  RegisterStore &registers() { return registers_; }

  std::shared_ptr<DriverNode> AddDriverNode(const std::string &path,
                                            const DriverNodeOptions &options = {});
  std::shared_ptr<ConfigFile> AddConfigFile(const std::string &path);
  std::shared_ptr<BarMapping> AddBarMapping(const std::string &path);

 private:
  std::shared_ptr<Device> device_;
  ZvaFirmware firmware_;
  RegisterStore registers_;
  std::vector<std::string> paths_;
};

}  // namespace sim

#endif
