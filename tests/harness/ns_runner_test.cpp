// Tests of the test harness: program runs in mount namespaces (what RunInNamespace adds to nsrun).
#include "tests/support/ns_runner.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/process.h"

namespace {

namespace fs = std::filesystem;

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

TEST_F(NamespaceRunner, ReplacementWithoutASourceRunsNothing) {
  const std::string missing = "/tmp/brenmoor-ns-no-source-" + std::to_string(getpid());
  test_support::NamespaceSetup setup;
  setup.replace = {{missing, "/etc/kiv"}};
  auto r = test_support::RunInNamespace(setup, {"sh", "-c", "echo ran"});
  EXPECT_EQ(r.exit_status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "nsrun: " + missing + " is not a directory\n");
}

TEST_F(NamespaceRunner, ExitStatusOfTheCommandComesThrough) {
  auto r = test_support::RunInNamespace({}, {"sh", "-c", "exit 7"});
  EXPECT_EQ(r.exit_status, 7);
}

// What the wrapper adds to nsrun, whose rules nsrun's own test holds (tests/scripts/
// nsrun_test.py): each replacement goes as two words, so that any path comes through whole,
// one that FROM:TO could split in two ways too ("{from}/o d:1,2:/in" beside a folder
// "{from}/o d:1,2"), and a missing target with ':', ',' and a blank. The command writes a file
// into every folder it names; the file must arrive in the prepared folder given for it and
// nowhere else.
TEST_F(NamespaceRunner, EveryPathComesThroughWhole) {
  std::string name = (fs::temp_directory_path() / "ns_runner_test.XXXXXX").string();
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  const fs::path root = name;
  const fs::path exists = root / "disk/exists", missing = root / "disk/n e:w,x",
                 prepared = root / "from/o d:1,2:/in", other = root / "from/o d:1,2";
  for (const fs::path &dir : {exists, prepared, other}) fs::create_directories(dir);
  const auto listing = [&root] {
    std::set<std::string> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
      found.insert(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    return found;
  };
  const std::set<std::string> before = listing();

  test_support::NamespaceSetup setup;
  setup.replace = {{prepared.string(), exists.string()}, {other.string(), missing.string()}};
  const test_support::ProcessResult r = test_support::RunInNamespace(
      setup, {"sh", "-c", "for d; do echo x >\"$d/written\" || exit 1; done", "writer", exists.string(),
              missing.string()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  std::set<std::string> expected = before;
  expected.insert({"from/o d:1,2:/in/written", "from/o d:1,2/written"});
  EXPECT_EQ(listing(), expected);
  fs::remove_all(root);
}

}  // namespace
