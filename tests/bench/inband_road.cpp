// The in-band road: each command by "lid-1" against the project's responder on the
// simulated InfiniBand fabric; the responder's journal counts the MADs that reach it.
#include <stdio.h>
#include <stdlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/bench/bench_util.h"
#include "tests/bench/roads.h"
#include "tests/ib_e2e/simulated_fabric.h"

namespace bench {

namespace {

// MADs the register GETs of a read-only plan need at least on the demo's adapter. Every
// opening sends the configuration-space probe and asks both capability questions, whose
// answer its first access takes (2 MADs beyond the accesses). Every access asks the node
// once (one General Info MAD) before it goes: the 128-byte capability register as one
// class-0x0A MAD (2 in all); a HART group or partition in 220-byte vendor blocks, where an
// id that holds nothing is refused at its first block (2 in all), the one group (2 blocks)
// and the one partition (4 blocks) that exist take 3 and 5. A SET above 192 bytes has no
// in-band kind (no floor is stated).
long inband_floor(const Command &command) {
  if (!command.plan.known() || command.changes_state) return -1;
  const AccessPlan &p = command.plan;
  long floor = 2L * p.openings + 2L * p.capability + 2L * p.group + 2L * p.partition;
  if (p.group > 0) floor += 1;      // group 5 holds a group: one block more
  if (p.partition > 0) floor += 3;  // partition 2 exists: three blocks more
  return floor;
}

}  // namespace

void inband_road(int runs) {
  const std::string reason = ib_e2e::FabricUnavailableReason();
  if (!reason.empty()) {
    printf("\nIn-band road: not measured here (%s)\n", reason.c_str());
    return;
  }
  std::vector<Row> rows;
  try {
    ib_e2e::SimulatedFabric fabric(kDemoAdapter);
    for (const Command &command : DemoCommands()) {
      std::vector<std::string> argv = {BRENMOOR_BIN, command.command, command.sub, "-d", "lid-1"};
      argv.insert(argv.end(), command.args.begin(), command.args.end());
      // A command that changes the adapter runs once; it would not be valid again.
      const int times = command.changes_state ? 1 : runs;
      long mads = 0;
      std::string note;
      double ms = time_ms(times, [&] {
        fabric.ClearJournal();
        test_support::ProcessResult r = fabric.Run(argv);
        if (r.exit_status != 0) note = "exit " + std::to_string(r.exit_status);
        const std::vector<std::string> journal = fabric.Journal();
        mads = static_cast<long>(journal.size());
        if (getenv("BRENMOOR_BENCH_JOURNAL"))
          for (const std::string &line : journal) fprintf(stderr, "%s: %s\n", command.Label().c_str(), line.c_str());
      });
      if (times == 1) note += note.empty() ? "one run" : ", one run";
      rows.push_back({command.Label(), mads, inband_floor(command), ms, note});
    }
  } catch (const std::runtime_error &e) {
    printf("\nIn-band road: the fabric did not come up (%s)\n", e.what());
    return;
  }
  print_table("In-band road over the simulated fabric (lid-1; floor: the openings' and the register reads' MADs; "
              "none stated for writes, which the in-band road does not carry above 192 bytes)",
              "MADs", rows);
}

}  // namespace bench
