// The full device listing (every record of every kind) beside lspci on the same fake sysfs
// tree: CPU time of each, both run as a process of their own, and the heap the records take
// at the listing's highest point beside their own size and names.
#include <fcntl.h>
#include <malloc.h>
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
#include "tests/bench/heap_counter.h"
#include "tests/bench/roads.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/wyrcr.h"

namespace bench {

namespace {

double cpu_ms(const rusage &u) {
  return u.ru_utime.tv_sec * 1e3 + u.ru_utime.tv_usec / 1e3 + u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec / 1e3;
}

// CPU time of one run of `argv` (its output discarded), in milliseconds; negative when it
// could not run or failed.
double process_cpu_ms(const std::vector<std::string> &argv) {
  // Made before the fork: the child makes only system calls until it execs.
  const test_support::ExecPlan plan(argv, {});
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    plan.Exec();
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return cpu_ms(usage);
}

// The bytes of a name list: its pointers and its names with their NULs, each block counted
// as `size` counts it.
template <typename Size>
size_t list_bytes(char **list, Size size) {
  if (!list) return 0;
  size_t bytes = 0, names = 0;
  for (char **name = list; *name; ++name, ++names) bytes += size(*name, strlen(*name) + 1);
  return bytes + size(list, (names + 1) * sizeof *list);  // and the closing null
}

// A record's own size and the bytes of its names (name lists and virtual-function
// records), each block counted as `size` counts it.
template <typename Size>
size_t record_bytes(const dev_info &r, Size size) {
  size_t bytes = sizeof r + list_bytes(r.rdma_names, size) + list_bytes(r.net_names, size);
  if (r.vf_info) bytes += size(r.vf_info, r.vf_count * sizeof *r.vf_info);
  for (int i = 0; i < r.vf_count; ++i)
    bytes += list_bytes(r.vf_info[i].rdma_names, size) + list_bytes(r.vf_info[i].net_names, size);
  return bytes;
}

// The heap at the listing's highest point beyond what was in use before it, per record;
// the records' own sizes with their names, and the same as the allocator hands them out
// (the names are separate blocks, each at least its least block).
void heap_per_record(double *peak, double *own, double *allocated) {
  plat_test::ResetCaches();
  const size_t before = heap_in_use();
  reset_heap_peak();
  int found = 0;
  dev_info *list = mdevices_info_v(0xFFFFFF, &found, 1);
  const size_t highest = heap_peak();
  size_t own_total = 0, allocated_total = 0;
  for (int i = 0; i < found; ++i) {
    own_total += record_bytes(list[i], [](const void *, size_t bytes) { return bytes; });
    allocated_total += record_bytes(list[i], [](const void *block, size_t) { return malloc_usable_size(const_cast<void *>(block)); });
  }
  mdevices_info_destroy(list, found);
  *peak = found > 0 ? static_cast<double>(highest - before) / found : 0;
  *own = found > 0 ? static_cast<double>(own_total) / found : 0;
  *allocated = found > 0 ? static_cast<double>(allocated_total) / found : 0;
}

}  // namespace

int listing_child(const char *root) {
  plat_test::SetRoot(root);
  int found = 0;
  dev_info *list = mdevices_info_v(0xFFFFFF, &found, 1);
  mdevices_info_destroy(list, found);
  return found > 0 ? 0 : 1;
}

void listing_vs_lspci(int runs) {
  std::vector<Row> rows;
  for (int count : {1000, 5000}) {
    test_support::TempTree tree;
    test_support::FakePciTree pci(tree);
    test_support::AddExtraFunctions(pci, 0, count);
    // The first reads of new files change their access times: one untimed run of each.
    const std::vector<std::string> ours_argv = {"/proc/self/exe", "--listing-child", tree.root()};
    const std::vector<std::string> lspci_argv = {"lspci", "-A", "linux-sysfs", "-O",
                                                 "sysfs.path=" + tree.Real("/sys/bus/pci")};
    process_cpu_ms(ours_argv);
    process_cpu_ms(lspci_argv);
    // The two run in pairs, taking turns which goes first; the ratio is the median of the
    // pairs' own ratios.
    std::vector<double> ours, theirs;
    for (int i = 0; i < runs; ++i) {
      if (i % 2 == 0) {
        ours.push_back(process_cpu_ms(ours_argv));
        theirs.push_back(process_cpu_ms(lspci_argv));
      } else {
        theirs.push_back(process_cpu_ms(lspci_argv));
        ours.push_back(process_cpu_ms(ours_argv));
      }
    }
    const double ours_ms = median(ours), lspci_ms = median(theirs), ratio = paired_ratio(ours, theirs);
    double peak = 0, own = 0, allocated = 0;
    if (heap_counted()) heap_per_record(&peak, &own, &allocated);
    char note[256], heap[160] = "heap not counted in this build";
    if (heap_counted())
      snprintf(heap, sizeof heap, "heap %.0f B per record at its peak (own size and names %.0f B, %.0f B as allocated)",
               peak, own, allocated);
    if (ours_ms < 0)
      snprintf(note, sizeof note, "the listing failed");
    else if (lspci_ms > 0 && ratio >= 0)
      snprintf(note, sizeof note, "lspci %.2f ms CPU; paired ratio %.2f; %s", lspci_ms, ratio, heap);
    else
      snprintf(note, sizeof note, "lspci did not run; %s", heap);
    rows.push_back({std::to_string(count) + " functions: CPU ms of the listing", count, -1, ours_ms, note});
  }
  print_table("Full device listing beside lspci on the same sysfs tree (each a process of its own: CPU time, "
              "median; ratio: the median of the ratios of runs made in pairs, at or below 1.0 the aim)",
              "records", rows);
}

}  // namespace bench
