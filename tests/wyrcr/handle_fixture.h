// A driver-mode system for handle tests: the fake PCI scene (adapter 0000:03:00.0 with its
// configuration node wyr4129_pciconf0 and CR node wyr4129_pci_cr0, 0001:81:00.0 with
// wyr4121_pciconf0) and the simulated adapter answering the driver requests on those nodes.
#ifndef BRENMOOR_TESTS_WYRCR_HANDLE_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_HANDLE_FIXTURE_H

#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "sim/sim_adapter.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"

namespace handle_test {

inline constexpr const char *kConfNode = "/dev/zun/wyr4129_pciconf0";
inline constexpr const char *kCrNode = "/dev/zun/wyr4129_pci_cr0";
inline constexpr const char *kDomain1Node = "/dev/zun/wyr4121_pciconf0";

// Descriptors the process holds now (leak checks cover every descriptor, hooked or not).
inline int OpenDescriptors() {
  int count = 0;
  if (DIR *dir = opendir("/proc/self/fd")) {
    while (struct dirent *e = readdir(dir))
      if (e->d_name[0] != '.') ++count;
    closedir(dir);
  }
  return count - 1;  // the directory's own descriptor
}

// A character device at `path` that answers no driver request: a node of a kind no
// simulated device serves.
inline void AddSilentDevice(const char *path) {
  plat_test::AddHook(path, std::make_shared<plat_test::DeviceHook>());
}

// Closes a handle at the end of a scope.
struct Closer {
  mfile *h;
  ~Closer() { mclose(h); }
};

class HandleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetCaches();
    test_support::BuildStandardPciScene(pci_, test_support::PciMode::kDriver);
    plat_test::ResetCaches();
  }
  void TearDown() override {
    adapter_.reset();
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }

  // The simulated adapter behind the scene's nodes of 0000:03:00.0.
  sim::SimAdapter &Adapter(const sim::AdapterOptions &options = {}, const sim::DriverNodeOptions &node = {}) {
    adapter_ = std::make_unique<sim::SimAdapter>(options);
    conf_node_ = adapter_->AddDriverNode(kConfNode, node);
    cr_node_ = adapter_->AddDriverNode(kCrNode, node);
    return *adapter_;
  }
  sim::Device &device() { return adapter_->device(); }
  // Opens a node that must open; a failure is reported with its errno.
  mfile *Open(const char *name) {
    mfile *h = mopen(name);
    EXPECT_NE(h, nullptr) << name << ": " << strerror(errno);
    return h;
  }
  // A supported function 0000:00:00.0 that the user-level road can open (its configuration
  // file reaches the simulated adapter): what a record's zeros would name by mistake.
  void AddFunctionZero() {
    test_support::PciFunction zero;
    zero.address = "0000:00:00.0";
    zero.vendor_id = WYRCR_PCI_VENDOR_ID;
    zero.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
    pci_.AddFunction(zero);
    adapter_->AddConfigFile("/sys/bus/pci/devices/0000:00:00.0/config");
  }

  test_support::TempTree tree_;
  test_support::FakePciTree pci_{tree_};
  std::unique_ptr<sim::SimAdapter> adapter_;
  std::shared_ptr<sim::DriverNode> conf_node_, cr_node_;
};

}  // namespace handle_test

#endif
