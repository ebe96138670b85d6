// End-to-end runs of the unmodified brenmoor binary by PCI address, on the user-level road.
// Each session runs in a private mount namespace whose /sys is a fake holding one function,
// 0000:e2:00.0, the simulated adapter; its configuration file is served by FUSE
// (brenmoor_sim_fuse, mounted inside the namespace only). /etc/kiv is empty, /var/log a
// tmpfs, /tmp/quillon_lockfiles a directory of the test, and /proc/bus/pci an empty one, so
// no real PCI device of the machine can be reached.
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/ns_runner.h"
#include "tests/support/process.h"
#include "wyrcr/pci_ids.h"

namespace {

using ::testing::HasSubstr;
using test_support::ShellQuote;

constexpr char kAddress[] = "0000:e2:00.0";
constexpr char kMarker[] = "@@ ";

std::string Hex4(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "0x%04x\n", value);
  return text;
}

struct CommandRun {
  std::string out;
  int status = -1;
};

struct Session {
  bool mounted = false;
  std::string server_output;
  std::vector<CommandRun> runs;
  std::vector<std::string> state;  // the server's "sim-state" lines, without the prefix
  unsigned long opens = 0;
  // The roads the client took: the address spaces it reached and its legacy-window posts.
  std::string spaces;
  unsigned long legacy_posts = 0;
};

class PciAddressE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason = test_support::NamespaceUnavailableReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    if (std::string(BRENMOOR_SIM_FUSE).empty()) GTEST_SKIP() << "the FUSE server is not built (no libfuse3)";
    if (access("/dev/fuse", R_OK | W_OK) != 0) GTEST_SKIP() << "FUSE is not available here: no usable /dev/fuse";
    char dir[] = "/tmp/brenmoor-ul-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    BuildScene();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // The fake /sys: the function's directory with its identifiers, its "config" a link to
  // the FUSE file, and the bus link to the directory.
  void BuildScene() {
    namespace fs = std::filesystem;
    const std::string function = dir_ + "/sys/devices/pci0000:e2/" + kAddress;
    fs::create_directories(function);
    fs::create_directories(dir_ + "/sys/bus/pci/devices");
    fs::create_directories(dir_ + "/sys/class");
    fs::create_directory_symlink(std::string("../../../devices/pci0000:e2/") + kAddress,
                                 dir_ + "/sys/bus/pci/devices/" + kAddress);
    std::ofstream(function + "/vendor") << Hex4(WYRCR_PCI_VENDOR_ID);
    std::ofstream(function + "/device") << Hex4(HW_PCI_ID_SIMULATED_ADAPTER);
    fs::create_symlink(dir_ + "/mnt/config", function + "/config");
    for (const char *d : {"/mnt", "/etc-kiv", "/locks", "/no-proc-pci"}) fs::create_directory(dir_ + d);
  }

  // One server life: the server mounts, each command runs in turn, the file is unmounted
  // and the server reports the adapter's state.
  // `server_args` choose the adapter's variant.
  Session RunSession(const std::vector<std::vector<std::string>> &commands,
                     const std::vector<std::string> &server_args = {}) {
    const std::string mnt = dir_ + "/mnt";
    std::string server = ShellQuote(BRENMOOR_SIM_FUSE);
    for (const std::string &a : server_args) server += " " + ShellQuote(a);
    // The server's output in the test's own folder: a name made right in /tmp would land in
    // the namespace or on the machine, as the lock folder is there or not.
    // Until the mount shows, the server has ended or the wait's bound has passed.
    std::string script = "source " + ShellQuote(BRENMOOR_MOUNT_WAIT) + "\nout=$(mktemp -p " + ShellQuote(dir_) + ")\n" +
                         server + " " + ShellQuote(mnt) + " >\"$out\" 2>&1 &\nsrv=$!\nif ! wait_for_mount " +
                         ShellQuote(mnt + "/config") + " $srv; then\n  echo '" + kMarker +
                         "no-mount'; kill $srv 2>/dev/null; wait $srv; cat \"$out\"; exit 0\nfi\n";
    for (const auto &args : commands) {
      script += std::string("echo '") + kMarker + "run'\n";
      for (const std::string &a : args) script += ShellQuote(a) + " ";
      // The marker's own line starts after a newline of its own, which Parse takes off again:
      // an output need not end with one.
      script += std::string("\nprintf '\\n") + kMarker + "status %d\\n' $?\n";
    }
    script += "umount " + ShellQuote(mnt) + "\nwait $srv\necho '" + kMarker + "server'\ncat \"$out\"\n";
    return Parse(RunScript(script));
  }

  // What `script` printed, run by bash in the session's namespace.
  std::string RunScript(const std::string &script) { return RunInSession({"bash", "-c", script}); }

  // What `argv` printed, run in the session's namespace.
  std::string RunInSession(const std::vector<std::string> &argv) {
    test_support::NamespaceSetup setup;
    setup.tmpfs = {"/var/log"};
    setup.replace = {{dir_ + "/sys", "/sys"},
                     {dir_ + "/etc-kiv", "/etc/kiv"},
                     {dir_ + "/locks", "/tmp/quillon_lockfiles"}};
    if (std::filesystem::exists("/proc/bus/pci")) setup.replace.push_back({dir_ + "/no-proc-pci", "/proc/bus/pci"});
    test_support::ProcessResult r = test_support::RunInNamespace(setup, argv, {}, "", 180);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    return r.out;
  }

  static Session Parse(const std::string &text) {
    Session s;
    s.mounted = true;
    std::string section;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
      at = end == std::string::npos ? text.size() : end + 1;
      if (line.rfind(kMarker, 0) == 0) {
        std::string what = line.substr(sizeof kMarker - 1);
        if (what.rfind("no-mount", 0) == 0) s.mounted = false;
        if (what.rfind("run", 0) == 0) s.runs.emplace_back();
        if (what.rfind("status ", 0) == 0) {
          CommandRun &run = s.runs.back();
          run.status = atoi(what.c_str() + 7);
          if (!run.out.empty()) run.out.pop_back();  // the newline before the marker
        }
        section = what.substr(0, what.find_first_of(" \n"));
        continue;
      }
      if (section == "run") {
        s.runs.back().out += line;
      } else if (section == "server" || section == "no-mount") {
        s.server_output += line;
        if (line.rfind("sim-state opens ", 0) == 0) s.opens = strtoul(line.c_str() + 16, nullptr, 10);
        else if (line.rfind("sim-road spaces ", 0) == 0) s.spaces = line.substr(16, line.size() - 17);
        else if (line.rfind("sim-road legacy-window ", 0) == 0) s.legacy_posts = strtoul(line.c_str() + 23, nullptr, 10);
        else if (line.rfind("sim-state ", 0) == 0) s.state.push_back(line.substr(10, line.size() - 11));
      }
    }
    return s;
  }

  std::string dir_;
};

std::vector<std::string> Brenmoor(std::vector<std::string> args) {
  args.insert(args.begin(), BRENMOOR_BIN);
  return args;
}

TEST_F(PciAddressE2E, FuseServedConfigurationFileHoldsTheAdapter) {
  Session s = RunSession({{"od", "-A", "n", "-t", "x1", "-N", "4", std::string("/sys/bus/pci/devices/") + kAddress + "/config"},
                          {"ls", "/proc/bus/pci"}});
  if (!s.mounted) GTEST_SKIP() << "FUSE cannot be mounted here: " << s.server_output;
  ASSERT_EQ(s.runs.size(), 2u);
  char ids[32];
  snprintf(ids, sizeof ids, " %02x %02x %02x %02x\n", WYRCR_PCI_VENDOR_ID & 0xFF, WYRCR_PCI_VENDOR_ID >> 8,
           HW_PCI_ID_SIMULATED_ADAPTER & 0xFF, HW_PCI_ID_SIMULATED_ADAPTER >> 8);
  EXPECT_EQ(s.runs[0].out, ids);
  EXPECT_EQ(s.runs[1].out, "");  // the machine's own PCI functions are out of reach
  EXPECT_EQ(s.opens, 1u);
  // Nothing stays mounted outside the namespace.
  std::ifstream mounts("/proc/self/mountinfo");
  std::string all((std::istreambuf_iterator<char>(mounts)), std::istreambuf_iterator<char>());
  EXPECT_THAT(all, ::testing::Not(HasSubstr(dir_)));
}

std::vector<std::string> OnDevice(std::vector<std::string> args) {
  args.insert(args.begin() + 2, {"-d", kAddress});
  return Brenmoor(args);
}

TEST_F(PciAddressE2E, HartGroupInfoByPciAddress) {
  Session s = RunSession({OnDevice({"hart_group", "info"})});
  if (!s.mounted) GTEST_SKIP() << "FUSE cannot be mounted here: " << s.server_output;
  ASSERT_EQ(s.runs.size(), 1u);
  EXPECT_EQ(s.runs[0].status, 0) << s.runs[0].out;
  EXPECT_EQ(s.runs[0].out,
            "Max number of ZVA HART groups: 8\n"
            "Max number of ZVA HARTs in one ZVA HART group: 16\n"
            "Max ZVA HART number available to use: 64\n"
            "Max HART group name length is 15 chars\n");
  EXPECT_GT(s.opens, 0u);
  EXPECT_THAT(s.state, ::testing::IsEmpty());  // no group and no protocol violation
}

TEST_F(PciAddressE2E, HartGroupCreateQueryDestroyByPciAddress) {
  // Every command first reads the capabilities; an operation that reaches the device opens
  // it again on top of that.
  Session baseline = RunSession({OnDevice({"hart_group", "info"})});
  if (!baseline.mounted) GTEST_SKIP() << "FUSE cannot be mounted here: " << baseline.server_output;
  Session first = RunSession({OnDevice({"hart_group", "create", "-n", "web", "-r", "1-3"})});
  ASSERT_TRUE(first.mounted);
  ASSERT_EQ(first.runs.size(), 1u);
  EXPECT_GT(first.opens, baseline.opens);  // the create reached the device

  const std::string listing = "\033[36mHART group name: web, with id: 1.\nMember HARTs are:\n1,2,3\n\033[0m";
  EXPECT_EQ(first.runs[0].status, 0) << first.runs[0].out;
  EXPECT_EQ(first.runs[0].out, "Group created successfully-\n" + listing);
  EXPECT_THAT(first.state, ::testing::ElementsAre("group 1 1,2,3"));

  Session second = RunSession({OnDevice({"hart_group", "create", "-n", "db", "-r", "4-5"}),
                               OnDevice({"hart_group", "query", "-n", "db"}),
                               OnDevice({"hart_group", "destroy", "-n", "db"}),
                               OnDevice({"hart_group", "query", "-n", "db"})});
  ASSERT_TRUE(second.mounted);
  ASSERT_EQ(second.runs.size(), 4u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(second.runs[i].status, 0) << second.runs[i].out;
  EXPECT_EQ(second.runs[3].status, 255);  // a query naming no group is a failure
  EXPECT_EQ(second.runs[1].out, "\033[36mHART group name: db, with id: 1.\nMember HARTs are:\n4,5\n\033[0m");
  EXPECT_EQ(second.runs[2].out, "Group with name: \"db\" (group_id: 1) - destructed\n");
  EXPECT_EQ(second.runs[3].out, "No group with name: \"db\" exists.\n");
  EXPECT_THAT(second.state, ::testing::IsEmpty());  // no group and no protocol violation
}

// The unmodified binary on each road the adapter's variants open: the gateway in use (ICMD
// in VSEC mode, spaces 3 and 10), the legacy window of an adapter without the
// vendor-specific capability, and gateways that lack space 1 or 10 (legacy window) or 3
// (CR-space ICMD through the gateway). The server reports the road the client took.
TEST_F(PciAddressE2E, HartGroupsOnEveryConfigurationFileRoad) {
  const struct {
    std::vector<std::string> args;
    const char *spaces;  // the address spaces the client's word accesses reached
    bool legacy_window;
  } variants[] = {
      {{}, "2,3,10", false},
      {{"--no-gateway"}, "2", true},
      {{"--without-space", "1"}, "2", true},
      {{"--without-space", "3"}, "2", false},
      {{"--without-space", "10"}, "2", true},
  };
  const std::string listing = "\033[36mHART group name: web, with id: 1.\nMember HARTs are:\n1,2,3\n\033[0m";
  for (const auto &variant : variants) {
    SCOPED_TRACE(variant.args.empty() ? "gateway in use"
                                      : variant.args[0] + (variant.args.size() > 1 ? " " + variant.args[1] : ""));
    Session s = RunSession({OnDevice({"hart_group", "info"}), OnDevice({"hart_group", "create", "-n", "web", "-r", "1-3"}),
                            OnDevice({"hart_group", "query", "-n", "web"})},
                           variant.args);
    if (!s.mounted) GTEST_SKIP() << "FUSE cannot be mounted here: " << s.server_output;
    ASSERT_EQ(s.runs.size(), 3u) << s.server_output;
    for (const CommandRun &run : s.runs) EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(s.runs[0].out,
              "Max number of ZVA HART groups: 8\n"
              "Max number of ZVA HARTs in one ZVA HART group: 16\n"
              "Max ZVA HART number available to use: 64\n"
              "Max HART group name length is 15 chars\n");
    EXPECT_EQ(s.runs[1].out, "Group created successfully-\n" + listing);
    EXPECT_EQ(s.runs[2].out, listing);
    EXPECT_THAT(s.state, ::testing::ElementsAre("group 1 1,2,3"));  // and no protocol violation
    EXPECT_EQ(s.spaces, variant.spaces);
    EXPECT_EQ(s.legacy_posts > 0, variant.legacy_window) << s.legacy_posts << " legacy-window posts";
  }
}

// The server holds "hart_group create" at its group SET and says so on a pipe; the script
// then kills the held brenmoor or not, and lets the access go on only after the server's
// next line (or at once). SIGKILL, as brenmoor holds its stop signals while it holds the
// adapter's semaphore: a held signal leaves the kernel nothing to tell the server. The
// server's lines on the pipe, in order.
struct HeldRun {
  Session session;
  std::string held;     // the line that tells the hold
  std::string pending;  // the next line, read only after the kill
  std::string rest;     // what the pipe holds after those, up to the server's end
  int status = -1;      // brenmoor's
};

TEST_F(PciAddressE2E, FuseServerTellsASignalToTheHeldClientOnlyWhenQueuedAndOnce) {
  const auto run_held = [&](bool signalled) {
    // Each run in a folder of its own, which the script makes.
    const std::string folder = dir_ + (signalled ? "/held-signalled" : "/held-unsignalled");
    const std::string out = RunInSession({"bash", BRENMOOR_HELD_CLIENT, BRENMOOR_SIM_FUSE, BRENMOOR_BIN, kAddress,
                                          dir_ + "/mnt", folder, signalled ? "signalled" : "unsignalled"});
    HeldRun run;
    run.session = Parse(out);
    std::string section;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind(kMarker, 0) == 0) {
        const std::string what = line.substr(sizeof kMarker - 1);
        section = what.substr(0, what.find(' '));
        const std::string text = what.size() > section.size() ? what.substr(section.size() + 1) : "";
        if (section == "held") run.held = text;
        if (section == "pending") run.pending = text;
        if (section == "ended") run.status = atoi(text.c_str());
      } else if (section == "rest") {
        run.rest += line + "\n";
      }
    }
    return run;
  };
  for (const bool signalled : {false, true}) {
    SCOPED_TRACE(signalled ? "SIGKILL to the held brenmoor" : "no signal");
    const HeldRun run = run_held(signalled);
    if (!run.session.mounted) GTEST_SKIP() << "FUSE cannot be mounted here: " << run.session.server_output;
    std::smatch held;
    ASSERT_TRUE(std::regex_match(run.held, held, std::regex("held pid ([0-9]+) at SET of register 0xC012 by server [0-9]+")))
        << run.held;
    // Told after the signal, not before it nor without one; once.
    EXPECT_EQ(run.pending, signalled ? "signal pending for pid " + held[1].str() : "");
    EXPECT_TRUE(run.rest.empty()) << std::count(run.rest.begin(), run.rest.end(), '\n')
                                  << " more lines, the first: " << run.rest.substr(0, run.rest.find('\n'));
    // The access was carried out; the killed brenmoor ends once it is answered.
    EXPECT_EQ(run.status, signalled ? 128 + SIGKILL : 0);
    // A killed client leaves the adapter's semaphores held, which the server reports.
    if (signalled)
      EXPECT_THAT(run.session.state, ::testing::Contains("group 1 1,2,3")) << run.session.server_output;
    else
      EXPECT_THAT(run.session.state, ::testing::ElementsAre("group 1 1,2,3")) << run.session.server_output;
  }
}

// The server's help, and a mount point it cannot mount (here one that is not there, so
// nothing is mounted outside a namespace): fuse's own error, a failure status and none of
// the state lines, since it never served. (Its wrong options are with the other
// simulators', in the e2e tests.)
TEST_F(PciAddressE2E, FuseServerSaysItsOptionsAndWhyItCannotMount) {
  test_support::ProcessResult help = test_support::RunProcess({BRENMOOR_SIM_FUSE, "--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.out, HasSubstr("--no-gateway"));
  EXPECT_THAT(help.out, HasSubstr("--without-space N"));
  const std::string absent = dir_ + "/absent";
  test_support::ProcessResult unmounted = test_support::RunProcess({BRENMOOR_SIM_FUSE, absent});
  EXPECT_EQ(unmounted.exit_status, 1);
  EXPECT_EQ(unmounted.out, "");
  // fuse's one line, naming the mount point, and nothing else.
  EXPECT_THAT(unmounted.err, ::testing::StartsWith("fuse: "));
  EXPECT_THAT(unmounted.err, HasSubstr(absent));
  EXPECT_EQ(std::count(unmounted.err.begin(), unmounted.err.end(), '\n'), 1) << unmounted.err;
}

}  // namespace
