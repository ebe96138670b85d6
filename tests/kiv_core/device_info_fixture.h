// Device-information files for tests: a temporary system tree with a configuration file
// and small JSON fixtures, or with the shipped files made visible at their place beside
// the test executable.
#ifndef BRENMOOR_TESTS_KIV_CORE_DEVICE_INFO_FIXTURE_H
#define BRENMOOR_TESTS_KIV_CORE_DEVICE_INFO_FIXTURE_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/zun_device/ZunDevice.h"
#include "kiv_core/kiv_core_utils/Linux.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform_test.h"
#include "tests/support/temp_tree.h"

namespace kiv_test {

inline std::string ExecutableDir() { return Linux().GetExecutableDir(); }

class DeviceInfoTest : public ::testing::Test {
 protected:
  void TearDown() override {
    kiv_core::ZunDevice::DeleteInstance();
    kiv_core::Logger::DeleteInstance();
    plat_test::ResetAll();
  }

  // /etc/kiv/kiv.conf naming <prefix><location>/json as the file directory.
  void Configure(const std::string &prefix, const std::string &location) {
    tree_.File("/etc/kiv/kiv.conf",
               "kiv_prefix_location=" + prefix + "\ndevice_info=" + location + "\n");
  }

  // A file <directory>/<id>.json holding `content` (a whole document).
  void Document(const std::string &directory, const std::string &id, const std::string &content) {
    tree_.File(directory + "/" + id + ".json", content);
  }

  // A file whose only member is the id's entry with the given groups ("{...}" body).
  void Entry(const std::string &directory, const std::string &id, const std::string &groups) {
    Document(directory, id, "{\"" + id + "\": " + groups + "}");
  }

  // The shipped files, seen at their real place beside the executable.
  void UseShippedFiles() {
    std::string shipped = ExecutableDir() + "/device_info";
    ASSERT_TRUE(std::filesystem::is_directory(shipped)) << shipped;
    std::filesystem::create_directories(tree_.Real(ExecutableDir()));
    std::filesystem::create_directory_symlink(shipped, tree_.Real(shipped));
  }

  test_support::TempTree tree_;
};

}  // namespace kiv_test

#endif
