// The responder ends on SIGHUP as on SIGTERM and SIGINT: status 0, its attachment to the
// fabric simulator given up (a responder started after it attaches and answers) and the
// simulator preload's sys-<pid> tree gone from its directory. One started with SIGHUP
// ignored (as under nohup) keeps it ignored and answers on.
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace responder_end_signals_test {

std::vector<std::string> Model() {
  std::vector<std::string> model = e2e::kDefaultLimits;
  model.insert(model.end(), {"--group", "1:alpha:0-1"});
  return model;
}

test_support::ProcessResult Query(const SimulatedFabric &fabric) {
  return fabric.Run({BRENMOOR_BIN, "hart_group", "query", "-g", "1", "-d", "lid-1"});
}

using ResponderEndSignals = FabricFixture;

TEST_F(ResponderEndSignals, SighupEndsItCleanlyUnlessIgnoredAtItsStart) {
  SimulatedFabric &fabric = BringUpFabric(Model());

  // Started with SIGHUP ignored: the signal is dropped and the node answers.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGHUP, &ignore, &before), 0);
  fabric.RestartResponder(Model());
  sigaction(SIGHUP, &before, nullptr);
  kill(fabric.ResponderPid(), SIGHUP);
  test_support::ProcessResult query = Query(fabric);
  EXPECT_EQ(query.exit_status, 0) << query.out << query.err;
  EXPECT_THAT(query.out, ::testing::HasSubstr("HART group name: alpha, with id: 1."));

  for (int signal_number : {SIGHUP, SIGINT, SIGTERM}) {
    SCOPED_TRACE(sigabbrev_np(signal_number));
    fabric.RestartResponder(Model());
    const std::string tree = fabric.dir() + "/sys-" + std::to_string(fabric.ResponderPid());
    ASSERT_TRUE(std::filesystem::exists(tree)) << "the preload keeps its tree elsewhere";
    EXPECT_EQ(fabric.EndResponder(signal_number), 0);
    EXPECT_FALSE(std::filesystem::exists(tree));
  }
  // The last one left the fabric properly: a new one attaches and answers.
  fabric.RestartResponder(Model());
  query = Query(fabric);
  EXPECT_EQ(query.exit_status, 0) << query.out << query.err;
}

}  // namespace responder_end_signals_test
}  // namespace ib_e2e
