#include "tests/support/ns_runner.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

TEST(Process, CapturesOutputStatusAndInput) {
  auto r = test_support::RunProcess({"sh", "-c", "cat; echo oops >&2; exit 3"}, {}, "hello");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "hello");
  EXPECT_EQ(r.err, "oops\n");
}

TEST(Process, KillsARunawayProgram) {
  auto r = test_support::RunProcess({"sleep", "30"}, {}, "", 1);
  EXPECT_EQ(r.exit_status, 128 + 9);
}

class NamespaceRunner : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason = test_support::NamespaceUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
  }
};

TEST_F(NamespaceRunner, CommandSeesReplacedDirectoriesMachineStaysUntouched) {
  fs::path prepared = fs::temp_directory_path() / ("brenmoor-kiv-" + std::to_string(getpid()));
  fs::create_directories(prepared);
  std::ofstream(prepared / "kiv.conf") << "kiv_prefix_location=/opt/kiv\n";
  const bool etc_kiv_existed = fs::exists("/etc/kiv");
  const std::string probe = "/var/log/brenmoor-ns-probe-" + std::to_string(getpid());

  test_support::NamespaceSetup setup;
  setup.tmpfs = {"/var/log"};
  setup.replace = {{prepared.string(), "/etc/kiv"}};
  auto r = test_support::RunInNamespace(
      setup, {"sh", "-c", "cat /etc/kiv/kiv.conf && touch " + probe + " && ls /var/log"});

  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "kiv_prefix_location=/opt/kiv\n" + fs::path(probe).filename().string() + "\n");
  EXPECT_FALSE(fs::exists(probe));
  EXPECT_EQ(fs::exists("/etc/kiv"), etc_kiv_existed);
  fs::remove_all(prepared);
}

TEST_F(NamespaceRunner, ExitStatusOfTheCommandComesThrough) {
  auto r = test_support::RunInNamespace({}, {"sh", "-c", "exit 7"});
  EXPECT_EQ(r.exit_status, 7);
}

}  // namespace
