// In-process tests of the GPU switch-driver device over the driver library's stand-in,
// installed where the product loads it from (/usr/lib64/kiv/wyrcr_plugins/) in a system
// tree of the test's own. The fixture keeps the stand-in loaded, so that its CMIS memory
// survives the device's own unloading, and reads the stand-in's journal.
#ifndef BRENMOOR_TESTS_RM_DRIVER_RM_DRIVER_FIXTURE_H
#define BRENMOOR_TESTS_RM_DRIVER_RM_DRIVER_FIXTURE_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform_test.h"
#include "tests/support/temp_tree.h"
#include "tests/wyrcr/plugin_fixture.h"

namespace rm_driver_test {

inline constexpr const char *kLibraryPath = "/usr/lib64/kiv/wyrcr_plugins/libkorswitch_api.so";

inline constexpr const char *kControls[] = {
    "KORSWITCH_STANDIN_SWITCHES",
    "KORSWITCH_STANDIN_COUNT",
    "KORSWITCH_STANDIN_PRESENCE",
    "KORSWITCH_STANDIN_FAIL",
    "KORSWITCH_STANDIN_RESULT",
    "KORSWITCH_STANDIN_REPLY_COUNT",
    "KORSWITCH_STANDIN_JOURNAL",
    "KORL_CREATE_CABLES",
    "KIV_PRINT_LOG",
    "CORDLET_PATH",
};

inline std::string FileContent(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// The lines of the stand-in's journal file.
inline std::vector<std::string> JournalLines(const std::string &path) {
  std::vector<std::string> lines;
  std::istringstream in(FileContent(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using plugin_test::IsLoaded;

class RmDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetCaches();
    for (const char *control : kControls) unsetenv(control);
    kiv_core::Logger::DeleteInstance();
    tree_.Dir("/var/log/kiv");  // device objects log there
    tree_.Dir("/dev/zun");
    plugin_test::Install(tree_, kLibraryPath, BRENMOOR_STANDIN_KORSWITCH);
    journal_ = tree_.Real("/korswitch.journal");
    setenv("KORSWITCH_STANDIN_JOURNAL", journal_.c_str(), 1);
  }
  void TearDown() override {
    if (standin_) dlclose(standin_);
    for (const char *control : kControls) unsetenv(control);
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }

  // The stand-in's lines since the test began (or since ClearJournal).
  std::vector<std::string> Journal() const { return JournalLines(journal_); }
  void ClearJournal() const { std::ofstream(journal_, std::ios::trunc); }

  // One page of the stand-in's CMIS memory (the fixture keeps the stand-in loaded from
  // the first call on).
  uint8_t *CmisPage(uint32_t module, uint32_t bank, uint32_t page) {
    if (!standin_) standin_ = dlopen(LibraryFile().c_str(), RTLD_NOW);
    if (!standin_) return nullptr;
    using PageFn = uint8_t *(*)(uint32_t, uint32_t, uint32_t);
    auto page_of = reinterpret_cast<PageFn>(dlsym(standin_, "korswitch_standin_cmis_page"));
    return page_of ? page_of(module, bank, page) : nullptr;
  }

  std::string LibraryFile() const { return tree_.Real(kLibraryPath); }

  // Standard output of `action`, with the logger printing its Error lines.
  template <typename Action>
  std::string ErrorsAndOutput(Action action) {
    setenv("KIV_PRINT_LOG", "3", 1);
    kiv_core::Logger::DeleteInstance();
    testing::internal::CaptureStdout();
    action();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("KIV_PRINT_LOG");
    kiv_core::Logger::DeleteInstance();
    return out;
  }

  test_support::TempTree tree_;
  std::string journal_;
  void *standin_ = nullptr;
};

}  // namespace rm_driver_test

#endif
