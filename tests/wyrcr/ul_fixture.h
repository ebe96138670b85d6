// A user-level system for handle tests: no driver node directory, one adapter function
// 0000:e2:00.0 (RDMA vrn5_7, network ens9np0) in sysfs, and the simulated adapter behind
// whichever of its files a test installs: the sysfs configuration file, a procfs one, the
// BAR resource file or the per-device driver nodes. Sleeps are recorded, not waited.
#ifndef BRENMOOR_TESTS_WYRCR_UL_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_UL_FIXTURE_H

#include <errno.h>
#include <string.h>

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "sim/sim_adapter.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace ul_test {

inline constexpr const char *kAddress = "0000:e2:00.0";
inline constexpr const char *kConfig = "/sys/bus/pci/devices/0000:e2:00.0/config";
inline constexpr const char *kResource = "/sys/bus/pci/devices/0000:e2:00.0/resource0";
inline constexpr const char *kCrNode = "/dev/0000:e2:00.0_zuncr";
inline constexpr const char *kConfNode = "/dev/0000:e2:00.0_zunconf";
inline constexpr const char *kLockFile = "/tmp/quillon_lockfiles/0000:e2:00.0_config";
inline constexpr uint32_t kCr = 2;
inline constexpr uint32_t kVsec = sim::kVsecCapOffset;

// Closes a user-level handle opened by mopen_ul_int at the end of a scope.
struct UlCloser {
  mfile *h;
  ~UlCloser() { mclose_ul(h); }
};

class UlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetCaches();
    test_support::PciFunction f;
    f.address = kAddress;
    f.vendor_id = WYRCR_PCI_VENDOR_ID;
    f.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
    f.rdma_names = {"vrn5_7"};
    f.net_names = {"ens9np0"};
    pci_.AddFunction(f);
    plat_test::RecordSleeps(true);
  }
  void TearDown() override {
    adapter_.reset();
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }

  // A fresh start for the next case of a table: no adapter, empty caches, the same tree.
  void Fresh() {
    TearDown();
    plat_test::SetRoot(tree_.root());
    SetUp();
  }

  // The adapter; the caller installs the front ends it wants.
  sim::SimAdapter &Adapter(const sim::AdapterOptions &options = {}) {
    adapter_ = std::make_unique<sim::SimAdapter>(options);
    return *adapter_;
  }
  // The adapter behind the sysfs configuration file.
  sim::SimAdapter &ConfigAdapter(const sim::AdapterOptions &options = {}) {
    Adapter(options).AddConfigFile(kConfig);
    return *adapter_;
  }
  sim::Device &device() { return adapter_->device(); }

  mfile *OpenUl(const char *name, int mode = 0) {
    mfile *h = mopen_ul_int(name, mode);
    EXPECT_NE(h, nullptr) << name << ": " << strerror(errno);
    return h;
  }

  // Configuration-space accesses journalled since `from`.
  size_t ConfigAccessesFrom(size_t from) {
    size_t n = 0;
    const auto &all = device().journal().Entries();
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].kind == sim::JournalEntry::Kind::kConfigRead || all[i].kind == sim::JournalEntry::Kind::kConfigWrite)
        ++n;
    return n;
  }

  void ExpectNoViolations() { EXPECT_THAT(device().ProtocolViolations(), ::testing::IsEmpty()); }

  test_support::TempTree tree_;
  test_support::FakePciTree pci_{tree_};
  std::unique_ptr<sim::SimAdapter> adapter_;
};

}  // namespace ul_test

#endif
