// The remote road: each command against the simulated-adapter server over loopback through
// a relay that counts requests.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/bench/bench_util.h"
#include "tests/bench/roads.h"
#include "tests/e2e/sim_server_process.h"
#include "tests/support/counting_proxy.h"
#include "tests/support/process.h"

namespace bench {

namespace {

// Fewest requests the remote protocol allows for a plan: every opening costs its handshake,
// the ICMD interface's opening and the close (18); every ICMD register access its words and
// mailbox blocks and four address-space changes (15 for a register that fits one 512-byte
// block, 17 for the 768-byte partition register, which takes two each way).
long remote_floor(const AccessPlan &plan) {
  if (!plan.known()) return -1;
  return 18L * plan.openings + 15L * (plan.capability + plan.group) + 17L * plan.partition;
}

}  // namespace

void remote_road(int runs) {
  const std::string dir = temp_dir();
  const std::string file = dir + "/groups.json";
  FILE *f = fopen(file.c_str(), "w");
  fputs("{\"hart_groups\": [{\"name\": \"compute\", \"range\": \"0-7\"}, {\"name\": \"io\", \"range\": \"8-11,20\"},"
        " {\"name\": \"spare\", \"range\": \"12\"}]}\n",
        f);
  fclose(f);
  std::vector<Row> rows;
  for (const Command &command : DemoCommands(file)) {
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
    std::string failure;
    double ms = time_ms(
        runs,
        [&] {
          std::vector<std::string> argv = {BRENMOOR_BIN, command.command, command.sub, "-d", proxy->RemoteName()};
          argv.insert(argv.end(), command.args.begin(), command.args.end());
          test_support::ProcessResult r = test_support::RunProcess(argv, {"SSH_TIMEOUT=0"});
          if (r.exit_status != 0) failure = "exit " + std::to_string(r.exit_status);
          requests = proxy->Take().size();
        },
        [&] {
          if (command.changes_state) start_server();
        });
    rows.push_back({command.Label(), static_cast<long>(requests), remote_floor(command.plan), ms, failure});
    proxy.reset();
    server.reset();
    for (const std::string &server_dir : server_dirs) remove_tree(server_dir);
  }
  remove_tree(dir);
  print_table("Remote road (simulated-adapter server over loopback; floor: 18 per opening, 15 per access, "
              "17 per partition access)",
              "requests", rows);
}

}  // namespace bench
