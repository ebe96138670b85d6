// The user-level road in this process: the tool's commands by PCI address with the
// simulated adapter behind the function's sysfs configuration file, and an open by PCI
// address beside many other functions. The platform seam counts the files and directories
// the code opens.
#include <fcntl.h>
#include <getopt.h>
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "sim/device_data_set.h"
#include "sim/sim_adapter.h"
#include "sim/sim_server_options.h"
#include "tests/bench/bench_util.h"
#include "tests/bench/roads.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "tool/utility_functions.h"
#include "tool/zva_hart_mgmt.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"

namespace bench {

namespace {

constexpr char kConfig[] = "/sys/bus/pci/devices/0000:e2:00.0/config";

// A user-level system: the adapter at kAdapterAddress and `extra` more functions of the maker's
// (virtual functions, as on a host with many of them), the project's device information.
struct System {
  test_support::TempTree tree;
  test_support::FakePciTree pci{tree};
  explicit System(int extra) {
    test_support::PciFunction adapter;
    adapter.address = kAdapterAddress;
    adapter.vendor_id = WYRCR_PCI_VENDOR_ID;
    adapter.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
    adapter.rdma_names = {"vrn5_0"};
    adapter.net_names = {"ens9np0"};
    pci.AddFunction(adapter);
    test_support::AddExtraFunctions(pci, 0, extra);
    tree.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/usr\ndevice_info=/share/kiv/device_info\n");
    tree.Dir("/usr/share/kiv/device_info");
    std::filesystem::create_symlink(sim::DataSetDirBesideExecutable(), tree.Real("/usr/share/kiv/device_info/json"));
  }
};

// The demo's adapter behind the configuration file.
std::unique_ptr<sim::SimAdapter> demo_adapter() {
  sim::ServerOptions options;
  std::vector<std::string> args = {"sim"};
  args.insert(args.end(), kDemoAdapter.begin(), kDemoAdapter.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  std::string error;
  if (!sim::ParseServerOptions(static_cast<int>(argv.size()), argv.data(), &options, &error)) {
    fprintf(stderr, "demo adapter: %s\n", error.c_str());
    exit(1);
  }
  sim::AdapterOptions adapter_options;
  adapter_options.limits = options.limits;
  auto adapter = std::make_unique<sim::SimAdapter>(adapter_options);
  for (const sim::HartPartition &p : options.partitions) adapter->zva().SeedPartition(p);
  for (const sim::HartGroup &g : options.groups) adapter->zva().SeedGroup(g);
  adapter->AddConfigFile(kConfig);
  return adapter;
}

// Runs the tool's command line in this process with its output discarded: its status.
int run_tool(const Command &command) {
  std::vector<std::string> args = {"brenmoor", command.command, command.sub, "-d", kAdapterAddress};
  args.insert(args.end(), command.args.begin(), command.args.end());
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  fflush(stdout);
  int saved = dup(1);
  int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  close(null);
  reset_hart_tool_state();
  optind = 0;  // the option parser starts afresh
  int status = parse_tool_args(static_cast<int>(args.size()), argv.data());
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return status;
}

// Each timed sample makes kOpensPerSample opens, so that a figure well above the clock's and
// the scheduler's grain is divided down to one open.
constexpr int kOpensPerSample = 50;

// Files and directories opened by one open by address and its close (the last of the
// sample), and the time of one open and close; `fresh` forgets the user-level-mode answer
// before each open, as a new process starts without it.
double sample_opens(bool fresh, long *opens) {
  double start = now_ms();
  for (int i = 0; i < kOpensPerSample; ++i) {
    if (fresh) plat_test::ResetCaches();
    plat_test::ResetOpenCounts();
    mfile *h = mopen(kAdapterAddress);
    if (!h) fprintf(stderr, "open of %s failed\n", kAdapterAddress);
    mclose(h);
    *opens = static_cast<long>(plat_test::Opens().total());
  }
  return (now_ms() - start) / kOpensPerSample;
}

}  // namespace

void pci_address_in_process(int runs) {
  std::vector<Row> rows;
  {
    System system(0);
    for (const Command &command : DemoCommands()) {
      std::unique_ptr<sim::SimAdapter> adapter;
      long accesses = 0;
      std::string failure;
      double ms = time_ms(
          runs,
          [&] {
            if (run_tool(command) != 0) failure = "failed";
            accesses = static_cast<long>(adapter->device().journal().Registers().size());
          },
          [&] {
            adapter.reset();
            plat_test::ResetCaches();
            adapter = demo_adapter();
          });
      rows.push_back({command.Label(), accesses, command.plan.known() ? command.plan.accesses() : -1, ms, failure});
      adapter.reset();
    }
  }
  print_table("In process by PCI address (user-level road, simulated configuration file; floor: the "
              "register accesses the tool's algorithms make)",
              "registers", rows);

  // Every system is built first; the samples then take turns between them, so that a change
  // of the machine's load during the run falls on every size alike.
  const int sizes[] = {0, 8, 100, 1000, 5000};
  std::vector<std::unique_ptr<System>> systems;
  for (int extra : sizes) systems.push_back(std::make_unique<System>(extra));
  std::unique_ptr<sim::SimAdapter> adapter = demo_adapter();  // behind the same path in each
  const size_t n = systems.size();
  std::vector<std::vector<double>> fresh_ms(n), again_ms(n), query_ms(n);
  std::vector<long> fresh_opens(n), again_opens(n), query_opens(n);
  const Command query = DemoCommands()[1];
  for (int run = 0; run < runs; ++run) {
    // Every other run goes through the sizes backwards, so that no size always comes first.
    for (size_t turn = 0; turn < n; ++turn) {
      const size_t i = run % 2 == 0 ? turn : n - 1 - turn;
      plat_test::SetRoot(systems[i]->tree.root());
      fresh_ms[i].push_back(sample_opens(true, &fresh_opens[i]));
      again_ms[i].push_back(sample_opens(false, &again_opens[i]));
      plat_test::ResetCaches();
      plat_test::ResetOpenCounts();
      double start = now_ms();
      if (run_tool(query) != 0) fprintf(stderr, "hart_group query failed\n");
      query_ms[i].push_back(now_ms() - start);
      query_opens[i] = static_cast<long>(plat_test::Opens().total());
    }
  }
  // Beside each size, the median of its runs' ratios to the same run's figure with no extra
  // function: the samples took turns, so each pair met the same load.
  auto beside_none = [](const std::vector<double> &sized, const std::vector<double> &none) {
    const double ratio = paired_ratio(sized, none);
    char note[48] = "";
    if (ratio >= 0) snprintf(note, sizeof note, "x%.2f of 0 extra (paired)", ratio);
    return std::string(note);
  };
  std::vector<Row> open_rows, query_rows;
  for (size_t i = 0; i < n; ++i) {
    const std::string label = std::to_string(sizes[i]) + " extra functions";
    const bool paired = i > 0;
    open_rows.push_back({label + ", new process", fresh_opens[i], -1, median(fresh_ms[i]),
                         paired ? beside_none(fresh_ms[i], fresh_ms[0]) : ""});
    open_rows.push_back({label + ", later open", again_opens[i], -1, median(again_ms[i]),
                         paired ? beside_none(again_ms[i], again_ms[0]) : ""});
    query_rows.push_back({label, query_opens[i], -1, median(query_ms[i]), paired ? beside_none(query_ms[i], query_ms[0]) : ""});
  }
  // The floor of each count is its own figure with no extra function: nothing an open reads
  // belongs to another function.
  for (size_t i = 0; i < open_rows.size(); ++i) open_rows[i].floor = open_rows[i % 2].count;
  for (Row &r : query_rows) r.floor = query_rows[0].count;
  print_table("Open and close by PCI address in process (files and directories opened; floor: the same "
              "figure with no extra function; time per open, median of samples of 50 opens)",
              "file opens", open_rows);
  print_table("hart_group query by PCI address in process (two openings)", "file opens", query_rows);
}

}  // namespace bench
