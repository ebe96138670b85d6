// brenmoor by LID on the simulated fabric, counting the MADs that reach the adapter: each
// read-only command on the demo's adapter sends what its openings and register reads need
// and no more.
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

// Every opening sends the configuration-space probe and asks the node both capability
// questions, whose answer its first register access takes (3 MADs, less the 1 question the
// first access saves). Every later access asks once more, then sends its MADs: the 128-byte
// capability register one class-0x0A MAD; the group and partition registers their 220-byte
// vendor blocks, where an id that holds nothing is refused at its first block.
constexpr size_t kPerOpening = 2;
constexpr size_t kCapability = 2;  // question and class-0x0A MAD
constexpr size_t kEmptyId = 2;     // question and the refused first block

using MadCountE2E = FabricFixture;

TEST_F(MadCountE2E, ReadsSendTheMadsTheirAccessesNeed) {
  // The demo's adapter: group 5 (256 bytes, 2 blocks), partition 2 (768 bytes, 4 blocks) of 4.
  std::vector<std::string> model = e2e::kDefaultLimits;
  model.insert(model.end(), {"--group", "5:preexisting:60-63", "--partition", "2:1:1-3:32-39"});
  SimulatedFabric &fabric = BringUpFabric(model);
  const struct {
    std::vector<std::string> args;
    size_t mads;
  } cases[] = {
      {{"hart_group", "info"}, kPerOpening + kCapability},
      // 15 group ids: 14 empty, group 5 in 2 blocks.
      {{"hart_group", "query"}, 2 * kPerOpening + kCapability + 14 * kEmptyId + 1 + 2},
      // Group ids 1 to 4 empty, group 5 holds the name.
      {{"hart_group", "query", "-n", "preexisting"}, 2 * kPerOpening + kCapability + 4 * kEmptyId + 1 + 2},
      // 4 partition ids: 3 empty, partition 2 in 4 blocks.
      {{"partition", "query"}, 2 * kPerOpening + kCapability + 3 * kEmptyId + 1 + 4},
  };
  for (const auto &c : cases) {
    std::vector<std::string> argv = {BRENMOOR_BIN, c.args[0], c.args[1], "-d", "lid-1"};
    argv.insert(argv.end(), c.args.begin() + 2, c.args.end());
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    fabric.ClearJournal();
    test_support::ProcessResult r = fabric.Run(argv);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
    EXPECT_EQ(fabric.Journal().size(), c.mads);
  }
}

}  // namespace
}  // namespace ib_e2e
