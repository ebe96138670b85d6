// The unmodified binary by PCI address on the user-level road: a private mount namespace
// whose /sys holds the adapter (and, for the second table, thousands of other functions),
// the adapter's configuration file served by FUSE.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bench/bench_util.h"
#include "tests/bench/roads.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/ns_runner.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"

namespace bench {

namespace {

using test_support::ShellQuote;

constexpr char kMarker[] = "@@ ";

// The scene under tree/sys: the adapter, whose "config" is the FUSE file at tree/mnt, and
// `extra` virtual functions of the maker's.
void build_scene(test_support::TempTree &tree, int extra) {
  namespace fs = std::filesystem;
  test_support::FakePciTree pci(tree);
  test_support::PciFunction adapter;
  adapter.address = kAdapterAddress;
  adapter.vendor_id = WYRCR_PCI_VENDOR_ID;
  adapter.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
  pci.AddFunction(adapter);
  // An absolute link: inside the namespace the tree's own path still leads to the mount.
  const std::string config = tree.Real(test_support::FakePciTree::DeviceDir(kAdapterAddress) + "/config");
  fs::remove(config);
  fs::create_symlink(tree.Real("/mnt") + "/config", config);
  test_support::AddExtraFunctions(pci, 0, extra);
  tree.Dir("/sys/class");
  for (const char *d : {"/mnt", "/etc-kiv", "/locks", "/no-proc-pci"}) tree.Dir(d);
}

struct Session {
  std::map<size_t, double> ms;  // by command index
  std::map<size_t, int> status;
  long config_opens = -1;
};

// One server life: the commands in order, each timed inside the namespace.
Session run_session(const std::string &dir, const std::vector<Command> &commands) {
  const std::string mnt = dir + "/mnt";
  std::string script = "out=$(mktemp)\n" + ShellQuote(BRENMOOR_SIM_FUSE) + " " + ShellQuote(mnt) + " >\"$out\" 2>&1 &\n" +
                       "srv=$!\n"
                       "for i in $(seq 1 200); do [ -e " +
                       ShellQuote(mnt + "/config") + " ] && break; sleep 0.05; done\n";
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command &c = commands[i];
    script += "t0=$EPOCHREALTIME; " + ShellQuote(BRENMOOR_BIN) + " " + ShellQuote(c.command) + " " + ShellQuote(c.sub) + " -d " +
              ShellQuote(kAdapterAddress);
    for (const std::string &a : c.args) script += " " + ShellQuote(a);
    script += " >/dev/null 2>&1; rc=$?; t1=$EPOCHREALTIME; echo \"" + std::string(kMarker) + "cmd " +
              std::to_string(i) + " $rc $t0 $t1\"\n";
  }
  script += "umount " + ShellQuote(mnt) + "\nwait $srv\ncat \"$out\"\nrm -f \"$out\"\n";

  test_support::NamespaceSetup setup;
  setup.tmpfs = {"/var/log"};
  setup.replace = {{dir + "/sys", "/sys"}, {dir + "/etc-kiv", "/etc/kiv"}, {dir + "/locks", "/tmp/quillon_lockfiles"}};
  if (std::filesystem::exists("/proc/bus/pci")) setup.replace.push_back({dir + "/no-proc-pci", "/proc/bus/pci"});
  test_support::ProcessResult r = test_support::RunInNamespace(setup, {"bash", "-c", script}, {}, "", 600);
  Session s;
  std::istringstream lines(r.out);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(std::string(kMarker) + "cmd ", 0) == 0) {
      size_t index = 0;
      int rc = 0;
      double t0 = 0, t1 = 0;
      if (sscanf(line.c_str() + sizeof kMarker - 1 + 4, "%zu %d %lf %lf", &index, &rc, &t0, &t1) == 4) {
        s.ms[index] = (t1 - t0) * 1e3;
        s.status[index] = rc;
      }
    } else if (line.rfind("sim-state opens ", 0) == 0) {
      s.config_opens = atol(line.c_str() + 16);
    }
  }
  return s;
}

}  // namespace

void pci_address_over_fuse(int runs) {
  if (std::string(BRENMOOR_SIM_FUSE).empty() || access("/dev/fuse", R_OK | W_OK) != 0 ||
      !test_support::NamespaceUnavailableReason().empty()) {
    printf("\nBy PCI address over FUSE: not measured here (needs root, namespaces, /dev/fuse and the FUSE server)\n");
    return;
  }
  // The FUSE server's adapter starts without groups: the group destroyed by name is the one
  // the create before it made (id 1).
  std::vector<Command> commands = DemoCommands();
  for (Command &c : commands)
    if (c.sub == "destroy") {
      c.args = {"-n", "bench"};
      c.plan = {2, 1, 2, 0};
    }
  // Both scenes are built first; the runs then take turns between them (in alternating
  // order), so that each command's time beside 5,000 extra functions is compared with its
  // time beside none in the same pair of runs.
  const int sizes[] = {0, 5000};
  std::vector<std::unique_ptr<test_support::TempTree>> trees;
  for (int extra : sizes) {
    trees.push_back(std::make_unique<test_support::TempTree>(false));
    build_scene(*trees.back(), extra);
  }
  // times[size][command][run], -1 where the run gave no time.
  std::vector<std::vector<std::vector<double>>> times(2, std::vector<std::vector<double>>(commands.size()));
  long opens[2] = {-1, -1};
  std::string failure;
  for (int run = 0; run < runs; ++run) {
    for (int turn = 0; turn < 2; ++turn) {
      const int k = run % 2 == 0 ? turn : 1 - turn;
      Session s = run_session(trees[k]->root(), commands);
      opens[k] = s.config_opens;
      for (size_t i = 0; i < commands.size(); ++i) {
        times[k][i].push_back(s.ms.count(i) ? s.ms[i] : -1);
        if (!s.status.count(i) || s.status[i] != 0) failure = "a run failed";
      }
    }
  }
  std::vector<Row> rows;
  long floor_opens = 0;
  for (size_t i = 0; i < commands.size(); ++i) {
    std::vector<double> timed;
    for (double ms : times[0][i])
      if (ms >= 0) timed.push_back(ms);
    const double ratio = paired_ratio(times[1][i], times[0][i]);
    char note[96] = "5,000 extra: no pair measured";
    if (ratio >= 0) snprintf(note, sizeof note, "5,000 extra: x%.2f (median of paired ratios)", ratio);
    if (!failure.empty()) snprintf(note + strlen(note), sizeof note - strlen(note), ", %s", failure.c_str());
    rows.push_back({commands[i].Label(), -1, -1, timed.empty() ? -1 : median(timed), note});
    floor_opens += 2L * commands[i].plan.openings;
  }
  for (int k = 0; k < 2; ++k)
    rows.push_back({"configuration-file opens, " + std::to_string(sizes[k]) + " extra", opens[k], floor_opens, -1,
                    "all of the above"});
  print_table("By PCI address over FUSE, the unmodified binary (time: beside no extra function; beside 5,000 "
              "extra functions of the maker's, the median of the ratios of runs made in pairs; floor: two opens of "
              "the configuration file per device opening, one for the record's header and one for the access)",
              "count", rows);
}

}  // namespace bench
