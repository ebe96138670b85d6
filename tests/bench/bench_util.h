// Shared parts of the timing program: the clock and medians, scratch directories, the
// demo's adapter and the commands every road runs, and the table it prints.
#ifndef BRENMOOR_TESTS_BENCH_BENCH_UTIL_H
#define BRENMOOR_TESTS_BENCH_BENCH_UTIL_H

#include <functional>
#include <string>
#include <vector>

namespace bench {

double now_ms();
double median(std::vector<double> values);
// Wall time of `work` in milliseconds, median of `runs` runs (`prepare` runs untimed before
// each one).
double time_ms(
    int runs, const std::function<void()> &work, const std::function<void()> &prepare = [] {});
// The median of the ratios a[i] / b[i] of runs made in pairs, the two variants taking turns:
// a change of the machine's load falls on both halves of a pair alike, where the ratio of two
// medians taken apart would carry it. Negative when there is no pair with b[i] > 0.
double paired_ratio(const std::vector<double> &a, const std::vector<double> &b);
// A new directory under /tmp; exits when none can be made.
std::string temp_dir();
void remove_tree(const std::string &dir);

// The demo's adapter: 64 HARTs, 8 HART objects, 4 partition ids, group 5 "preexisting"
// (HARTs 60-63) and partition 2 (one group, VHCAs 1-3, HARTs 32-39). Options of the
// simulated-adapter server and the in-band responder.
extern const std::vector<std::string> kDemoAdapter;

// Register accesses that the tool's algorithms make for a command on the demo's adapter:
// device openings and GETs or SETs of the capability (128 bytes), HART-group (256 bytes)
// and HART-partition (768 bytes) registers.
struct AccessPlan {
  int openings = 0;
  int capability = 0;
  int group = 0;
  int partition = 0;
  bool known() const { return openings > 0; }
  int accesses() const { return capability + group + partition; }
};

// One command a user runs; `args` follow the sub-command and "-d DEVICE".
struct Command {
  std::string command, sub;
  std::vector<std::string> args;
  bool changes_state = false;
  AccessPlan plan;  // openings 0: no floor stated
  std::string Label() const;
};

// info, query, partition query, hart_group create, destroy -n, partition create, in the
// order each road runs them (each state change leaves the next command valid). With a
// group file path, hart_group apply of that file comes last.
std::vector<Command> DemoCommands(const std::string &group_file = "");

// One line of a table: a count, the floor the algorithms allow beside it (negative: none
// stated), and a median time.
struct Row {
  std::string what;
  long count = -1;
  long floor = -1;
  double ms = -1;
  std::string note;
};

// A titled table: `unit` names what the count counts.
void print_table(const std::string &title, const std::string &unit, const std::vector<Row> &rows);

}  // namespace bench

#endif
