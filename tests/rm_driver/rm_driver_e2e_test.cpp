// The unmodified brenmoor binary on a GPU switch-driver name, in a private mount namespace
// with the driver library's stand-in at /usr/lib64/kiv/wyrcr_plugins and a prepared
// /dev/zun: the device serves no register but MCIA, so the capability read fails.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>

#include "tests/rm_driver/rm_driver_fixture.h"
#include "tests/support/ns_runner.h"

namespace rm_driver_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

class RmDriverE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason = test_support::NamespaceUnavailableReason();
    // The skip returns before dir_ is set, and TearDown then finds it empty and removes nothing.
    if (!reason.empty()) GTEST_SKIP() << reason;
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/brenmoor-rm-driver-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    for (const char *sub : {"/etc-kiv", "/plugins", "/zun"}) std::filesystem::create_directory(dir_ + sub);
    std::filesystem::copy_file(BRENMOOR_STANDIN_KORSWITCH, dir_ + "/plugins/libkorswitch_api.so");
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  test_support::ProcessResult Brenmoor(const std::vector<std::string> &args, std::vector<std::string> env) {
    test_support::NamespaceSetup setup;
    setup.tmpfs = {"/var/log"};
    setup.replace = {{dir_ + "/etc-kiv", "/etc/kiv"},
                     {dir_ + "/plugins", "/usr/lib64/kiv/wyrcr_plugins"},
                     {dir_ + "/zun", "/dev/zun"}};
    std::vector<std::string> argv = {BRENMOOR_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    // The journal lies beside the replaced directories, at a path that is the same for the child
    // and the test.
    env.push_back("KORSWITCH_STANDIN_JOURNAL=" + dir_ + "/journal");
    // Bits 0 and 2 are set, so modules 0 and 2 are present and module 1 is absent.
    env.push_back("KORSWITCH_STANDIN_PRESENCE=0x5");
    return test_support::RunInNamespace(setup, argv, env, "", 60);
  }

  std::vector<std::string> Journal() const { return JournalLines(dir_ + "/journal"); }

  std::string dir_;
};

constexpr char kFailedRead[] = "Failed to access register with code: 102\n";

TEST_F(RmDriverE2E, CapabilityReadFailsOnTheDriverRoad) {
  auto r = Brenmoor({"hart_group", "info", "-d", "tarpon-3"}, {});
  EXPECT_EQ(r.exit_status, 255) << r.out << r.err;
  EXPECT_EQ(r.out, kFailedRead);
  const std::vector<std::string> journal = Journal();
  EXPECT_THAT(journal, Contains("create_device entry=0"));
  // The switch must be released even though the command fails.
  EXPECT_THAT(journal, Contains("free_device entry=0"));
  for (const std::string &line : journal) {
    EXPECT_THAT(line, Not(HasSubstr("cmis"))) << "no register but MCIA reaches the driver";
    // Without KORL_CREATE_CABLES the driver is not even asked which modules are present.
    EXPECT_THAT(line, Not(HasSubstr("presence")));
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "/zun"));
}

TEST_F(RmDriverE2E, CableFilesAreAnnouncedBeforeTheFailure) {
  auto r = Brenmoor({"hart_group", "info", "-d", "tarpon-3"}, {"KORL_CREATE_CABLES=1"});
  EXPECT_EQ(r.exit_status, 255) << r.out << r.err;
  // Comparing the whole output also fixes the order: the cable line first, then the error.
  EXPECT_EQ(r.out, std::string("Added 2 tarpon cable devices connected to tarpon-3\n") + kFailedRead);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/zun/tarpon-3_cable_0"));
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/zun/tarpon-3_cable_2"));
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/zun/tarpon-3_cable_1"));
  // Creating the cable files takes a presence query but no access to a module's memory.
  for (const std::string &line : Journal()) EXPECT_THAT(line, Not(HasSubstr("cmis")));
}

}  // namespace
}  // namespace rm_driver_test
