// Tests of the test harness: program runs with captured output, time limits and mount namespaces.
#include "tests/support/ns_runner.h"

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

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

// True when `pid` is gone or only a zombie waiting for its parent: it runs no more. A
// process that has been killed gets a minute to be so, against a hang.
bool stopped_soon(pid_t pid) {
  for (int i = 0; i < 6000; ++i) {
    const char state = test_support::ProcessState(pid);
    if (state == 0 || state == 'Z') return true;
    usleep(10 * 1000);
  }
  return false;
}

// The status says the limit killed the program: one left alone would end by itself, with 0.
TEST(Process, KillsARunawayProgram) {
  // Still writing when time is up; and silent, its output closed, but still running.
  for (const char *script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
    auto r = test_support::RunProcess({"sh", "-c", script}, {}, "", 1);
    EXPECT_EQ(r.exit_status, 128 + 9) << script;
  }
}

TEST(Process, NothingTheProgramStartedOutlivesIt) {
  auto r = test_support::RunProcess(
      {"sh", "-c", "sleep 100000 </dev/null >/dev/null 2>&1 & echo $!"}, {}, "", 10);
  ASSERT_EQ(r.exit_status, 0);
  const pid_t background = static_cast<pid_t>(std::stoi(r.out));
  EXPECT_TRUE(stopped_soon(background));
  if (!stopped_soon(background)) kill(background, SIGKILL);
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

// A small tree of the disk for the runs below, removed at the end of the test: {T} a folder
// with an existing folder, a file and the folder that TMPDIR names (the runner's scratch
// folder then lies where the overlays for missing targets go), {X} a folder holding {F}, and
// the prepared folders {A} (with a folder "in"), {B} and {C}. TMPDIR is restored at the end.
class NamespaceRunnerTree : public NamespaceRunner {
 protected:
  void SetUp() override {
    NamespaceRunner::SetUp();
    if (IsSkipped()) return;
    std::string name = (fs::temp_directory_path() / "ns_runner_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    root_ = name;
    for (const char *dir : {"disk/T/exists", "disk/T/sub/old", "disk/T/scratch", "disk/X/F", "from/A/in",
                            "from/B", "from/C", "disk/o d:1,2/p q:3,4"})
      fs::create_directories(root_ / dir);
    std::ofstream(root_ / "disk/T/file").close();
    const char *tmpdir = getenv("TMPDIR");
    if (tmpdir) saved_tmpdir_ = tmpdir;
    had_tmpdir_ = tmpdir != nullptr;
  }
  void TearDown() override {
    if (had_tmpdir_) setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    else unsetenv("TMPDIR");
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // `text` with each {K} of the tree put in.
  std::string Fill(std::string text) const {
    static const std::map<std::string, std::string> keys = {
        {"{R}", ""},
        {"{T}", "/disk/T"},
        {"{X}", "/disk/X"},
        {"{F}", "/disk/X/F"},
        {"{A}", "/from/A"},
        {"{B}", "/from/B"},
        {"{C}", "/from/C"},
        {"{O}", "/disk/o d:1,2"},
        {"{P}", "/disk/o d:1,2/p q:3,4"}};
    for (const auto &[key, rel] : keys)
      for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), root_.string() + rel);
    return text;
  }
  test_support::NamespaceSetup Fill(const test_support::NamespaceSetup &setup) const {
    test_support::NamespaceSetup filled;
    for (const std::string &dir : setup.tmpfs) filled.tmpfs.push_back(Fill(dir));
    for (const auto &[from, to] : setup.replace) filled.replace.push_back({Fill(from), Fill(to)});
    return filled;
  }

  // Every folder (ending with '/') and file below the tree's root, relative to it.
  std::set<std::string> Listing() const {
    std::set<std::string> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root_))
      found.insert(fs::relative(entry.path(), root_).string() + (entry.is_directory() ? "/" : ""));
    return found;
  }

  fs::path root_;
  std::string saved_tmpdir_;
  bool had_tmpdir_ = false;
};

constexpr const char *kWritten = "written-in-the-namespace";

// Each row's command writes a file into every folder it names; the file must arrive in the
// prepared folder that the row gives for it ("" for a tmpfs, which keeps it), and nothing
// else of the tree may change: an overlay made for one target must not hide another's
// mount, nor show a copy of a prepared folder in its place, and the scratch folder goes.
TEST_F(NamespaceRunnerTree, EveryWriteArrivesInItsPreparedFolderWhateverTheOrder) {
  struct Row {
    const char *name;
    test_support::NamespaceSetup setup;
    std::map<std::string, std::string> writes;  // folder written into -> where it must arrive
  };
  const Row rows[] = {
      {"an existing target, then a missing one beside it",
       {{}, {{"{A}", "{T}/exists"}, {"{B}", "{T}/new"}}},
       {{"{T}/exists", "{A}"}, {"{T}/new", "{B}"}}},
      {"a missing target, then an existing one beside it",
       {{}, {{"{B}", "{T}/new"}, {"{A}", "{T}/exists"}}},
       {{"{T}/exists", "{A}"}, {"{T}/new", "{B}"}}},
      {"missing targets beside each other and below a missing folder",
       {{}, {{"{A}", "{T}/new1"}, {"{B}", "{T}/new2"}, {"{C}", "{T}/new3/deep"}}},
       {{"{T}/new1", "{A}"}, {"{T}/new2", "{B}"}, {"{T}/new3/deep", "{C}"}}},
      {"an existing target deeper than the overlay for a missing one",
       {{}, {{"{A}", "{T}/sub/old"}, {"{B}", "{T}/new/deep"}}},
       {{"{T}/sub/old", "{A}"}, {"{T}/new/deep", "{B}"}}},
      {"missing targets in two folders, the scratch folder in the first",
       {{}, {{"{A}", "{T}/new"}, {"{B}", "{X}/new"}}},
       {{"{T}/new", "{A}"}, {"{X}/new", "{B}"}}},
      {"a prepared folder inside a folder overlaid for a missing target",
       {{}, {{"{B}", "{X}/new"}, {"{F}", "{T}/exists"}}},
       {{"{T}/exists", "{F}"}, {"{X}/new", "{B}"}}},
      {"a target inside a missing one, named first",
       {{}, {{"{C}", "{T}/new/in"}, {"{A}", "{T}/new"}}},
       {{"{T}/new", "{A}"}, {"{T}/new/in", "{C}"}}},
      {"a replacement inside a missing tmpfs folder, a tmpfs, a target with .. and //",
       {{"{T}/new", "{T}/exists"}, {{"{A}", "{T}/new/x"}, {"{B}", "{T}/sub/../sub//old/"}}},
       {{"{T}/new/x", "{A}"}, {"{T}/new", ""}, {"{T}/exists", ""}, {"{T}/sub/old", "{B}"}}},
      {"paths that hold ':', ',' and blanks, a missing target among them",
       {{}, {{"{P}", "{T}/exists"}, {"{B}", "{O}/new: ,x"}}},
       {{"{T}/exists", "{P}"}, {"{O}/new: ,x", "{B}"}}},
  };
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    setenv("TMPDIR", Fill("{T}/scratch").c_str(), 1);
    const std::set<std::string> before = Listing();
    std::vector<std::string> argv = {
        "sh", "-c", std::string("for d; do echo x >\"$d/") + kWritten + "\" || exit 1; done; echo done >&2; exit 7",
        "writer"};
    std::set<std::string> expected = before;
    for (const auto &[folder, from] : row.writes) {
      argv.push_back(Fill(folder));
      if (!from.empty()) expected.insert(fs::relative(Fill(from), root_).string() + "/" + kWritten);
    }
    const test_support::ProcessResult r = test_support::RunInNamespace(Fill(row.setup), argv, {}, "", 60);
    EXPECT_EQ(r.exit_status, 7) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "done\n");
    EXPECT_EQ(Listing(), expected);
    for (const auto &[folder, from] : row.writes)
      if (!from.empty()) fs::remove(Fill(from) + "/" + kWritten);
  }
}

// The scratch folder is gone from TMPDIR before the command starts, so that a test killed
// while it runs leaves nothing behind, and nothing else is left there after a run that the
// time limit killed either.
TEST_F(NamespaceRunnerTree, ScratchFolderIsGoneBeforeTheCommandStarts) {
  fs::create_directories(root_ / "tmp");
  setenv("TMPDIR", Fill("{R}/tmp").c_str(), 1);
  const test_support::NamespaceSetup setup = Fill({{"{T}/new"}, {{"{A}", "{T}/exists"}, {"{B}", "{X}/new"}}});
  test_support::ProcessResult r = test_support::RunInNamespace(setup, {"ls", "-A", Fill("{R}/tmp")}, {}, "", 60);
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  r = test_support::RunInNamespace(setup, {"sleep", "600"}, {}, "", 1);
  EXPECT_EQ(r.exit_status, 128 + SIGKILL) << r.err;
  EXPECT_TRUE(fs::is_empty(root_ / "tmp"));
}

// Each wrong use fails the run with status 2 and its own message before anything is made:
// TMPDIR names a folder that does not exist, so that a check made only after the scratch
// folder would end in the failure to make that instead.
TEST_F(NamespaceRunnerTree, WrongUsesFailBeforeAnythingIsMade) {
  struct Row {
    const char *name;
    test_support::NamespaceSetup setup;
    const char *message;
  };
  const Row rows[] = {
      {"a relative target", {{}, {{"{A}", "made/here"}}}, "made/here is not an absolute path"},
      {"a relative prepared folder", {{}, {{"from/A", "{T}/exists"}}}, "from/A is not an absolute path"},
      {"a relative tmpfs folder", {{"made"}, {}}, "made is not an absolute path"},
      {"an empty target", {{}, {{"{A}", ""}}}, "an empty path is not an absolute path"},
      {"a target that is a file", {{}, {{"{A}", "{T}/file"}}}, "{T}/file is not a directory"},
      {"a tmpfs folder that is a file", {{"{T}/file"}, {}}, "{T}/file is not a directory"},
      {"a missing target below a file",
       {{}, {{"{A}", "{T}/new"}, {"{B}", "{T}/file/new"}}},
       "{T}/file/new cannot be made: {T}/file is not a directory"},
      {"a prepared folder that does not exist", {{}, {{"{T}/none", "{T}/exists"}}}, "{T}/none is not a directory"},
      {"a prepared folder that is a file", {{}, {{"{T}/file", "{T}/exists"}}}, "{T}/file is not a directory"},
      {"a missing target right below /",
       {{}, {{"{A}", "/brenmoor-ns-test-made-on-the-machine"}}},
       "/brenmoor-ns-test-made-on-the-machine cannot be made: an overlay of / is not seen"},
      {"a tmpfs on /", {{"/"}, {}}, "/ cannot be covered: a mount on it is not seen"},
      {"a replacement of / (written with ..)", {{}, {{"{A}", "/tmp/.."}}}, "/ cannot be covered: a mount on it is not seen"},
      {"a target named twice", {{"{T}/new/"}, {{"{A}", "{T}/new"}}}, "{T}/new is named twice"},
      {"a target inside a replacement that lacks it",
       {{}, {{"{C}", "{T}/new/in"}, {"{B}", "{T}/new"}}},
       "{T}/new/in is inside {T}/new but {B}/in does not exist"},
  };
  setenv("TMPDIR", Fill("{R}/no-tmp").c_str(), 1);
  for (const Row &row : rows) {
    SCOPED_TRACE(row.name);
    const std::set<std::string> before = Listing();
    const test_support::ProcessResult r =
        test_support::RunInNamespace(Fill(row.setup), {"touch", Fill("{R}/ran")}, {}, "", 60);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nsrun: " + Fill(row.message) + "\n");
    EXPECT_EQ(Listing(), before);
  }
  // An overlay of / is not seen, so the folder would have been made in the machine's own.
  EXPECT_FALSE(fs::exists("/brenmoor-ns-test-made-on-the-machine"));
  fs::remove_all("/brenmoor-ns-test-made-on-the-machine");
}

}  // namespace
