// The full device listing (every record of every kind) beside lspci on the same fake sysfs
// tree: CPU time of each, and the memory the records take beyond their own size and names.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/platform_test.h"
#include "tests/bench/bench_util.h"
#include "tests/bench/roads.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/wyrcr.h"

namespace bench {

namespace {

double cpu_ms(const rusage &u) {
  return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

// CPU time of this process's listing of every record, in milliseconds; `records` receives
// their number.
double listing_cpu_ms(int *records) {
  plat_test::ResetCaches();
  rusage before{}, after{};
  getrusage(RUSAGE_SELF, &before);
  int found = 0;
  dev_info *list = mdevices_info_v(0xFFFFFF, &found, 1);
  mdevices_info_destroy(list, found);
  getrusage(RUSAGE_SELF, &after);
  *records = found;
  return cpu_ms(after) - cpu_ms(before);
}

// CPU time of one lspci run over the tree's sysfs (its output discarded); negative when it
// could not run. Its sysfs path is the directory that holds "devices".
double lspci_cpu_ms(const std::string &sysfs) {
  const std::string option = "sysfs.path=" + sysfs;
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execlp("lspci", "lspci", "-A", "linux-sysfs", "-O", option.c_str(), static_cast<char *>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return cpu_ms(usage);
}

}  // namespace

void listing_vs_lspci(int runs) {
  std::vector<Row> rows;
  for (int count : {1000, 5000}) {
    test_support::TempTree tree;
    test_support::FakePciTree pci(tree);
    test_support::AddExtraFunctions(pci, 0, count);
    std::vector<double> ours, theirs;
    int records = 0;
    for (int i = 0; i < runs; ++i) {
      ours.push_back(listing_cpu_ms(&records));
      theirs.push_back(lspci_cpu_ms(tree.Real("/sys/bus/pci")));
    }
    const double ours_ms = median(ours), lspci_ms = median(theirs);
    char note[96];
    if (lspci_ms > 0)
      snprintf(note, sizeof note, "lspci %.2f ms CPU; ratio %.2f", lspci_ms, ours_ms / lspci_ms);
    else
      snprintf(note, sizeof note, "lspci did not run");
    rows.push_back({std::to_string(count) + " functions: CPU ms of the listing", records, -1, ours_ms, note});
  }
  print_table("Full device listing beside lspci on the same sysfs tree (CPU time, median; ratio at or below 1.0 "
              "is the aim)",
              "records", rows);
}

}  // namespace bench
