// Timing program (not a test) for every road a user's command takes:
//   - the remote road: each command against the simulated-adapter server over loopback,
//     through a relay that counts the remote protocol's requests;
//   - discovery over fake PCI systems: the device records of every kind, and a remote open
//     with its close (which must not walk the system's devices);
//   - the user-level road in this process by PCI address: register accesses per command,
//     and the files an open by PCI address reads beside 8 to 5,000 extra functions;
//   - the unmodified binary by PCI address over FUSE;
//   - the in-band road over the simulated InfiniBand fabric: MADs per command.
// Each table gives a count, the floor the algorithms allow beside it, and the median wall
// time of the runs (the machine may be shared: compare medians, not single runs). Where two
// variants are compared (sizes of a fake system, the listing beside lspci) their runs take
// turns and the table gives the median of the per-pair ratios: two medians measured apart
// would carry whatever load came and went between them.
// Run as root: build/normal/tests/brenmoor_bench [runs [roads]]   (5 runs, every road, unless given)
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "tests/bench/bench_util.h"
#include "tests/bench/roads.h"
#include "tests/e2e/sim_server_process.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"

namespace bench {

namespace {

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

// Files and directories that one open of the remote name and its close read.
long counted_remote_open(const std::string &remote) {
  plat_test::ResetOpenCounts();
  mfile *h = mopen(remote.c_str());
  if (!h) fprintf(stderr, "remote open failed\n");
  mclose(h);
  return static_cast<long>(plat_test::Opens().total());
}

}  // namespace

void discovery(int runs) {
  const std::string dir = temp_dir();
  e2e::SimServerProcess server(dir, kDemoAdapter);
  const std::string remote = server.RemoteName();
  setenv("SSH_TIMEOUT", "0", 1);
  std::vector<Row> records_rows, open_rows;
  const int sizes[] = {8, 100, 1000, 5000};
  auto forget = [] { plat_test::ResetCaches(); };
  for (int count : sizes) {
    test_support::TempTree tree;
    test_support::FakePciTree pci(tree);
    add_functions(pci, count);
    long record_opens = 0, remote_opens = 0;
    double records_ms = time_ms(
        runs,
        [&] {
          plat_test::ResetOpenCounts();
          int found = 0;
          dev_info *records = mdevices_info_v(0xFFFFFF, &found, 1);
          mdevices_info_destroy(records, found);
          record_opens = static_cast<long>(plat_test::Opens().total());
        },
        forget);
    double open_ms = time_ms(
        runs, [&] { remote_opens = counted_remote_open(remote); }, forget);
    const std::string label = std::to_string(count) + " functions";
    records_rows.push_back({label, record_opens, -1, records_ms, ""});
    open_rows.push_back({label, remote_opens, -1, open_ms, ""});
  }
  for (Row &r : open_rows) r.floor = open_rows[0].count;
  // Each further function (of the maker's, without name directories) is read in five files:
  // its vendor, device, NUMA and configuration files and its directory.
  for (size_t i = 0; i < records_rows.size(); ++i)
    records_rows[i].floor = records_rows[0].count + 5L * (sizes[i] - sizes[0]);
  // Beside another vendor's functions (one of the maker's among them) deciding user-level
  // mode may read one file, the vendor's, of each other function it meets before the maker's.
  for (int count : {1000, 5000}) {
    test_support::TempTree tree;
    test_support::FakePciTree pci(tree);
    add_functions(pci, 1);
    test_support::AddOtherVendorFunctions(pci, 0, count);
    const long slots = static_cast<long>(test_support::OtherVendorSlotsBeforeTheMakers(tree));
    long remote_opens = 0;
    double open_ms = time_ms(
        runs, [&] { remote_opens = counted_remote_open(remote); }, forget);
    open_rows.push_back({std::to_string(count) + " of another vendor, 1 of the maker's", remote_opens,
                         open_rows[0].count + slots, open_ms, std::to_string(slots) + " met before the maker's"});
  }
  print_table("Device records of every kind (the listing commands' full walk; floor: the figure at 8 functions and "
              "five files per further function)",
              "file opens", records_rows);
  print_table("Remote open and close beside fake PCI systems (floor: the same figure at 8 functions, and one vendor "
              "file per function of another vendor met before the maker's)",
              "file opens",
              open_rows);
  remove_tree(dir);
}

}  // namespace bench

int main(int argc, char **argv) {
  // The listing row runs the listing in a process of its own, as it runs lspci.
  if (argc == 3 && strcmp(argv[1], "--listing-child") == 0) return bench::listing_child(argv[2]);
  const int runs = argc > 1 ? atoi(argv[1]) : 5;
  if (runs < 1) {
    fprintf(stderr, "usage: %s [runs [remote,discovery,in-process,fuse,in-band,listing]]\n", argv[0]);
    return 2;
  }
  // A second argument names the roads to run, separated by commas (all of them unless given).
  const std::string only = argc > 2 ? std::string(",") + argv[2] + "," : "";
  struct {
    const char *name;
    void (*run)(int);
  } roads[] = {{"remote", bench::remote_road},
               {"discovery", bench::discovery},
               {"in-process", bench::pci_address_in_process},
               {"fuse", bench::pci_address_over_fuse},
               {"in-band", bench::inband_road},
               {"listing", bench::listing_vs_lspci}};
  printf("brenmoor benchmark: %d runs per figure, medians\n", runs);
  for (const auto &road : roads)
    if (only.empty() || only.find(std::string(",") + road.name + ",") != std::string::npos) road.run(runs);
  return 0;
}
