// Shared parts of the timing program: clock, medians, scratch directories and the table.
#include "tests/bench/bench_util.h"

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <filesystem>

namespace bench {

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

double time_ms(int runs, const std::function<void()> &work, const std::function<void()> &prepare) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    prepare();
    double start = now_ms();
    work();
    times.push_back(now_ms() - start);
  }
  return median(times);
}

double paired_ratio(const std::vector<double> &a, const std::vector<double> &b) {
  std::vector<double> ratios;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (b[i] > 0 && a[i] >= 0) ratios.push_back(a[i] / b[i]);
  return ratios.empty() ? -1 : median(ratios);
}

std::string temp_dir() {
  char dir[] = "/tmp/brenmoor-bench-XXXXXX";
  if (!mkdtemp(dir)) {
    perror("mkdtemp");
    exit(1);
  }
  return dir;
}

void remove_tree(const std::string &dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

std::string Command::Label() const {
  std::string label = command + " " + sub;
  for (const std::string &a : args) label += " " + (a.rfind("/", 0) == 0 ? std::string("FILE") : a);
  return label;
}

std::vector<Command> DemoCommands(const std::string &group_file) {
  // 15 group ids; the demo's adapter has 4 partition ids; "preexisting" holds id 5.
  const int groups = 15, partitions = 4, preexisting_id = 5;
  std::vector<Command> commands = {
      {"hart_group", "info", {}, false, {1, 1, 0, 0}},
      {"hart_group", "query", {}, false, {2, 1, groups, 0}},
      {"partition", "query", {}, false, {2, 1, 0, partitions}},
      // Every group and partition is read for the checks, then the group is written.
      {"hart_group", "create", {"-n", "bench", "-r", "2-5"}, true, {2, 1, groups + 1, partitions}},
      // Groups are read by id until the name is found, then it is destroyed.
      {"hart_group", "destroy", {"-n", "preexisting"}, true, {2, 1, preexisting_id + 1, 0}},
      // Every partition and group is read for the checks, then the partition is written.
      {"partition", "create", {"-v", "4-6", "-r", "40-47", "-m", "1"}, true, {2, 1, groups, partitions + 1}},
  };
  if (!group_file.empty()) commands.push_back({"hart_group", "apply", {"-f", group_file}, true, {}});
  return commands;
}

void print_table(const std::string &title, const std::string &unit, const std::vector<Row> &rows) {
  printf("\n%s\n", title.c_str());
  printf("  %-44s %12s %12s %11s  %s\n", "", unit.c_str(), "floor", "median ms", "");
  for (const Row &r : rows) {
    char count[32] = "-", floor[32] = "-", ms[32] = "-";
    if (r.count >= 0) snprintf(count, sizeof count, "%ld", r.count);
    if (r.floor >= 0) snprintf(floor, sizeof floor, "%ld", r.floor);
    if (r.ms >= 0) snprintf(ms, sizeof ms, "%.2f", r.ms);
    // A count above the floor its road's protocol allows is marked where it stands.
    const bool above = r.floor >= 0 && r.count > r.floor;
    std::string note = above ? "ABOVE FLOOR" : "";
    if (!r.note.empty()) note += (note.empty() ? "" : ", ") + r.note;
    printf("  %-44s %12s %12s %11s  %s\n", r.what.c_str(), count, floor, ms, note.c_str());
  }
  fflush(stdout);
}

}  // namespace bench
