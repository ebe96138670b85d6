// In-process tests of the switch-OS device over the stand-ins of the switch's libraries,
// which the product loads by bare name through LD_LIBRARY_PATH (set by the test entry to
// one variant's directory). The fixture gives every test a fresh simulated device in a
// state file of its own, a system tree for the log directory, and the journals of both
// stand-ins (kept loaded by the fixture so they survive the product's own unloading).
#ifndef BRENMOOR_TESTS_TARNVALE_OS_SWITCH_OS_FIXTURE_H
#define BRENMOOR_TESTS_TARNVALE_OS_SWITCH_OS_FIXTURE_H

#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/tarnvale_os/TarnvaleOSLibraries.h"
#include "platform/platform_test.h"
#include "sim/shared_device.h"
#include "sim/tarnvale_os/hollin_standin_journal.h"
#include "tests/support/temp_tree.h"

namespace switch_os_test {

inline constexpr const char *kControls[] = {
    "HOLLIN_STANDIN_INIT_RESULT",
    "HOLLIN_STANDIN_RAW_RESULT",
    "HOLLIN_STANDIN_MAX_SIZE_RESULT",
    "HOLLIN_STANDIN_MAX_SIZE_WORDS",
    "HOLLIN_STANDIN_CR_RESULT",
};

// True while the library `name` is loaded in this process.
inline bool Loaded(const char *name) {
  void *handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);
  return true;
}

// The journal of one stand-in library, which stays loaded while this object lives.
class StandinLibrary {
 public:
  explicit StandinLibrary(const char *name) : handle_(dlopen(name, RTLD_NOW)) {
    if (!handle_) return;
    auto journal = reinterpret_cast<hollin_standin_journal_fn>(dlsym(handle_, "hollin_standin_journal"));
    log_ = journal ? journal() : nullptr;
    if (log_) memset(log_, 0, sizeof *log_);
  }
  ~StandinLibrary() { Release(); }
  // Lets the library go, so that it leaves the process when nothing else holds it.
  void Release() {
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    log_ = nullptr;
  }
  StandinLibrary(const StandinLibrary &) = delete;
  StandinLibrary &operator=(const StandinLibrary &) = delete;

  bool ok() const { return log_ != nullptr; }
  hollin_standin_log &log() { return *log_; }

 private:
  void *handle_;
  hollin_standin_log *log_ = nullptr;
};

class SwitchOsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetCaches();
    tree_.Dir("/var/log/kiv");  // device objects log there
    for (const char *control : kControls) unsetenv(control);
    char dir[] = "/tmp/brenmoor-switch-os-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    state_ = sim::SharedDevice::Create({}, dir_ + "/state", [](sim::AdapterParts &a) {
      a.device.Poke(2, 0x40, 0x44332211);
    });
    setenv("HOLLIN_STANDIN_STATE", (dir_ + "/state").c_str(), 1);
    ASSERT_TRUE(reg_.ok() && cr_.ok()) << "stand-ins not found through LD_LIBRARY_PATH: " << dlerror();
  }
  void TearDown() override {
    for (const char *control : kControls) unsetenv(control);
    unsetenv("HOLLIN_STANDIN_STATE");
    state_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
    plat_test::ResetAll();
  }

  // Runs `look` on the simulated device as the stand-ins left it.
  void Device(const std::function<void(sim::AdapterParts &)> &look) { ASSERT_TRUE(state_->Transact(look)); }

  hollin_standin_log &RegLog() { return reg_.log(); }
  hollin_standin_log &CrLog() { return cr_.log(); }

  test_support::TempTree tree_;
  std::string dir_;
  std::unique_ptr<sim::SharedDevice> state_;
  StandinLibrary reg_{TARNVALE_OS_REG_ACCESS_LIBRARY};
  StandinLibrary cr_{TARNVALE_OS_CR_SPACE_LIBRARY};
};

}  // namespace switch_os_test

#endif
