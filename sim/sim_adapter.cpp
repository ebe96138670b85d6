// The simulated adapter in one piece, with the front ends a test puts behind the platform seam.
#include "sim/sim_adapter.h"

#include "platform/platform_test.h"

namespace sim {

SimAdapter::SimAdapter(const AdapterOptions &options)
    : device_(std::make_shared<Device>(options.device)), firmware_(*device_, options.limits), registers_(*device_) {}

SimAdapter::~SimAdapter() {
  for (const auto &path : paths_) plat_test::RemoveHook(path);
}

std::shared_ptr<DriverNode> SimAdapter::AddDriverNode(const std::string &path,
                                                      const DriverNodeOptions &options) {
  paths_.push_back(path);
  return InstallDriverNode(device_, path, options);
}

std::shared_ptr<ConfigFile> SimAdapter::AddConfigFile(const std::string &path) {
  paths_.push_back(path);
  return InstallConfigFile(device_, path);
}

std::shared_ptr<BarMapping> SimAdapter::AddBarMapping(const std::string &path) {
  paths_.push_back(path);
  return InstallBarMapping(device_, path);
}

}  // namespace sim
