// Handles on the simulated adapter for ICMD tests: the driver-mode PCI scene (adapter
// 0000:03:00.0 with the configuration node wyr4129_pciconf0 and the CR node
// wyr4129_pci_cr0), the adapter behind both nodes, sleeps recorded and random numbers
// seeded.
//
// Three roads reach the interface:
//   kVsec         configuration node, gateway present: control word and mailbox in space 3,
//                 semaphore in space 10;
//   kCrMapped     CR node, mapped: CR-space mode through the mapping;
//   kCrConfCycles configuration node of a driver without address spaces: CR-space mode
//                 through configuration cycles.
#ifndef BRENMOOR_TESTS_WYRCR_ICMD_FIXTURE_H
#define BRENMOOR_TESTS_WYRCR_ICMD_FIXTURE_H

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "platform/platform_test.h"
#include "sim/device_data_set.h"
#include "sim/sim_adapter.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "packets/access_reg_frame.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_icmd_cif.h"

namespace icmd_test {

inline constexpr const char *kConfNode = "/dev/zun/wyr4129_pciconf0";
inline constexpr const char *kCrNode = "/dev/zun/wyr4129_pci_cr0";

enum class Road { kVsec,
                  kCrMapped,
                  kCrConfCycles };

inline const char *RoadName(Road road) {
  switch (road) {
    case Road::kVsec: return "Vsec";
    case Road::kCrMapped: return "CrMapped";
    case Road::kCrConfCycles: return "CrConfCycles";
  }
  return "?";
}

inline void PrintTo(Road road, std::ostream *os) { *os << RoadName(road); }

inline bool IsVsec(Road road) { return road == Road::kVsec; }

// Whether `signal_number` is in this thread's blocked mask (the ICMD semaphore holds the stop
// signals while it is taken).
inline bool SignalBlocked(int signal_number) {
  sigset_t mask;
  sigprocmask(SIG_BLOCK, nullptr, &mask);
  return sigismember(&mask, signal_number) == 1;
}

// The register frame of a HART-group access: 20 header bytes and the 256-byte image.
inline constexpr int kGroupFrameBytes = ACCESS_REG_PAYLOAD_OFFSET + 256;

// Environment variables set for one test and restored afterwards.
class ScopedEnv {
 public:
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->had) setenv(it->name.c_str(), it->value.c_str(), 1);
      else unsetenv(it->name.c_str());
    }
  }
  void Set(const char *name, const char *value) {
    Save(name);
    setenv(name, value, 1);
  }
  void Unset(const char *name) {
    Save(name);
    unsetenv(name);
  }

 private:
  struct Saved {
    std::string name;
    bool had;
    std::string value;
  };
  void Save(const char *name) {
    const char *old = getenv(name);
    saved_.push_back({name, old != nullptr, old ? old : ""});
  }
  std::vector<Saved> saved_;
};

// The configuration names the project's device-information files (built beside the test
// executable) as the database, reached through a link inside the test root.
inline void UseProjectDeviceInfo(test_support::TempTree &tree) {
  tree.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
  tree.Dir("/usr/share/kiv/device_info");
  std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), tree.Real("/usr/share/kiv/device_info/json"));
}

class IcmdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetCaches();
    test_support::BuildStandardPciScene(pci_, test_support::PciMode::kDriver);
    UseProjectDeviceInfo();
    plat_test::ResetCaches();
    plat_test::RecordSleeps(true);
    plat_test::SeedRandom(7);
    env_.Unset("KIV_ICMD_TIMEOUT");
    env_.Unset("KIV_CMD_SLEEP");
    env_.Unset("ENABLE_DMA_ICMD");
  }
  void TearDown() override {
    if (handle_) mclose(handle_);
    handle_ = nullptr;
    adapter_.reset();
    delete_instance();
    set_increase_poll_time(0);
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }

  void UseProjectDeviceInfo() { icmd_test::UseProjectDeviceInfo(tree_); }

  // The adapter behind both nodes; the node options apply to both.
  sim::SimAdapter &Adapter(const sim::AdapterOptions &options = {},
                           const sim::DriverNodeOptions &node = {}) {
    adapter_ = std::make_unique<sim::SimAdapter>(options);
    adapter_->AddDriverNode(kConfNode, node);
    adapter_->AddDriverNode(kCrNode, node);
    return *adapter_;
  }

  // Adapter and handle for one road. The handle is closed by TearDown (or by Close).
  mfile *Open(Road road, sim::AdapterOptions options = {}) {
    sim::DriverNodeOptions node;
    if (road == Road::kCrConfCycles) node.answers_vsec_info = false;
    Adapter(options, node);
    handle_ = mopen(road == Road::kCrMapped ? kCrNode : kConfNode);
    EXPECT_NE(handle_, nullptr) << strerror(errno);
    if (handle_) {
      EXPECT_EQ(handle_->vsec_supported != 0, IsVsec(road));
    }
    return handle_;
  }

  int Close() {
    int rc = mclose(handle_);
    handle_ = nullptr;
    return rc;
  }

  sim::Device &device() { return adapter_->device(); }

  // Neither semaphore is held by this host and the adapter saw no protocol fault.
  void ExpectSemaphoresFree() {
    EXPECT_FALSE(device().icmd().VsecSemaphoreHeld());
    EXPECT_FALSE(device().icmd().CrSemaphoreHeld());
    if (handle_) {
      EXPECT_EQ(handle_->icmd.semaphore_held, 0);
    }
  }
  void ExpectNoViolations() { EXPECT_THAT(device().ProtocolViolations(), ::testing::IsEmpty()); }

  // Every entry the adapter journalled from `from` on.
  std::vector<sim::JournalEntry> JournalFrom(size_t from) {
    const auto &all = device().journal().Entries();
    return std::vector<sim::JournalEntry>(all.begin() + static_cast<long>(from), all.end());
  }

  test_support::TempTree tree_;
  test_support::FakePciTree pci_{tree_};
  std::unique_ptr<sim::SimAdapter> adapter_;
  mfile *handle_ = nullptr;
  ScopedEnv env_;
};

class IcmdRoadTest : public IcmdTest, public ::testing::WithParamInterface<Road> {};

inline std::string RoadParamName(const ::testing::TestParamInfo<Road> &info) {
  return RoadName(info.param);
}

#define ICMD_INSTANTIATE_ROADS(suite)                                           \
  INSTANTIATE_TEST_SUITE_P(Roads, suite,                                        \
                           ::testing::Values(::icmd_test::Road::kVsec,          \
                                             ::icmd_test::Road::kCrMapped,      \
                                             ::icmd_test::Road::kCrConfCycles), \
                           ::icmd_test::RoadParamName)

}  // namespace icmd_test

#endif
