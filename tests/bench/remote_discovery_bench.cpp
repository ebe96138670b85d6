// Timing program (not a test) for the remote road and for discovery:
//   - each brenmoor command of the demo run against the simulated-adapter server over
//     loopback, through a relay that counts the remote protocol's requests: requests and
//     the median wall time of a run;
//   - discovery over fake PCI systems of 100, 1,000 and 5,000 functions: the device
//     records of every kind, and a remote open with its close (which must not walk the
//     system's devices).
// Run as root: build/normal/tests/brenmoor_bench [runs]   (5 runs unless given)
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "tests/e2e/sim_server_process.h"
#include "tests/support/counting_proxy.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"

namespace {

const std::vector<std::string> kDemoAdapter = {
    "--harts", "64", "--groups", "8", "--harts-per-group", "16", "--partitions", "4", "--vhcas-per-partition", "8",
    "--group", "5:preexisting:60-63", "--partition", "2:1:1-3:32-39"};

double now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Wall time of `work` in milliseconds, median of `runs` runs (`prepare` runs untimed before
// each one).
double time_ms(int runs, const std::function<void()> &work, const std::function<void()> &prepare = [] {}) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    double start = now_ms();
    work();
    times.push_back(now_ms() - start);
  }
  return median(times);
}

std::string temp_dir() {
  char dir[] = "/tmp/brenmoor-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    perror("mkdtemp");
    exit(1);
  }
  return dir;
}

void commands_over_loopback(int runs) {
  const std::string dir = temp_dir();
  const std::string file = dir + "/groups.json";
  FILE *f = fopen(file.c_str(), "w");
  fputs("{\"hart_groups\": [{\"name\": \"compute\", \"range\": \"0-7\"}, {\"name\": \"io\", \"range\": \"8-11,20\"},"
        " {\"name\": \"spare\", \"range\": \"12\"}]}\n",
        f);
  fclose(f);
  const std::vector<std::vector<std::string>> commands = {
      {"hart_group", "info"}, {"hart_group", "query"}, {"partition", "query"}, {"hart_group", "apply", "-f", file}};
  printf("%-22s %10s %12s\n", "command (loopback)", "requests", "median ms");
  for (const auto &command : commands) {
    const bool changes_state = command[1] == "apply";
    std::unique_ptr<e2e::SimServerProcess> server;
    std::unique_ptr<test_support::CountingProxy> proxy;
    std::vector<std::string> server_dirs;
    auto start_server = [&] {
      proxy.reset();
      server.reset();
      server_dirs.push_back(temp_dir());  // each server keeps its state in a directory of its own
      server = std::make_unique<e2e::SimServerProcess>(server_dirs.back(), kDemoAdapter);
      proxy = std::make_unique<test_support::CountingProxy>(server->port());
    };
    start_server();
    size_t requests = 0;
    double ms = time_ms(
        runs,
        [&] {
          std::vector<std::string> argv = {BRENMOOR_BIN, command[0], command[1], "-d", proxy->RemoteName()};
          argv.insert(argv.end(), command.begin() + 2, command.end());
          test_support::ProcessResult r = test_support::RunProcess(argv, {"SSH_TIMEOUT=0"});
          if (r.exit_status != 0) fprintf(stderr, "%s %s: exit %d\n%s", command[0].c_str(), command[1].c_str(),
                                          r.exit_status, r.out.c_str());
          requests = proxy->Take().size();
        },
        [&] {
          if (changes_state) start_server();
        });
    printf("%-22s %10zu %12.2f\n", (command[0] + " " + command[1]).c_str(), requests, ms);
    proxy.reset();
    server.reset();
    for (const std::string &server_dir : server_dirs) system(("rm -rf " + server_dir).c_str());
  }
  system(("rm -rf " + dir).c_str());
}

// A fake system with `count` PCI functions of the maker's (user-level mode: no driver).
void add_functions(test_support::FakePciTree &pci, int count) {
  for (int i = 0; i < count; ++i) {
    test_support::PciFunction function;
    char address[32];
    snprintf(address, sizeof address, "0000:%02x:%02x.0", 0x10 + i / 32, i % 32);
    function.address = address;
    function.vendor_id = WYRCR_PCI_VENDOR_ID;
    function.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
    pci.AddFunction(function);
  }
}

void discovery(int runs) {
  const std::string dir = temp_dir();
  e2e::SimServerProcess server(dir, kDemoAdapter);
  const std::string remote = server.RemoteName();
  setenv("SSH_TIMEOUT", "0", 1);
  printf("\n%-10s %18s %22s\n", "functions", "records ms", "remote open+close ms");
  for (int count : {8, 100, 1000, 5000}) {
    test_support::TempTree tree;
    test_support::FakePciTree pci(tree);
    add_functions(pci, count);
    auto forget = [] { plat_test::ResetCaches(); };
    double records_ms = time_ms(
        runs,
        [&] {
          int found = 0;
          dev_info *records = mdevices_info_v(0xFFFFFF, &found, 1);
          mdevices_info_destroy(records, found);
        },
        forget);
    double open_ms = time_ms(
        runs,
        [&] {
          mfile *h = mopen(remote.c_str());
          if (!h) fprintf(stderr, "remote open failed\n");
          mclose(h);
        },
        forget);
    printf("%-10d %18.2f %22.2f\n", count, records_ms, open_ms);
  }
  system(("rm -rf " + dir).c_str());
}

}  // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? atoi(argv[1]) : 5;
  if (runs < 1) {
    fprintf(stderr, "usage: %s [runs]\n", argv[0]);
    return 2;
  }
  commands_over_loopback(runs);
  discovery(runs);
  return 0;
}
