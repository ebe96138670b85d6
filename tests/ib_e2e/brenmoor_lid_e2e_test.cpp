// The unmodified brenmoor binary on the switch of a simulated fabric, by its LID: the same
// model as the loopback end-to-end tests, the same exact outputs; a create, whose SET does
// not fit an in-band register MAD, fails and leaves the model as it was.
// A partition's VHCA ids lie behind what the fabric simulator relays of a vendor block (see
// SimulatedFabric), so partition listings are compared without their VHCA id lines.
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/e2e/listings.h"
#include "tests/ib_e2e/fabric_fixture.h"

namespace ib_e2e {
namespace {

using e2e::GroupListing;
using e2e::PartitionListing;

// `listing` without the line that follows each "numbers are listed below:" line.
std::string WithoutVhcaIds(std::string listing) {
  const std::string intro = "numbers are listed below:\n";
  for (size_t at = listing.find(intro); at != std::string::npos; at = listing.find(intro, at)) {
    at += intro.size();
    listing.erase(at, listing.find('\n', at) + 1 - at);
  }
  return listing;
}

class BrenmoorLidE2E : public SharedFabricSuite<BrenmoorLidE2E> {
 public:
  static std::vector<std::string> FabricModel() {
    std::vector<std::string> model = e2e::kDefaultLimits;
    model.insert(model.end(), {"--group", "1:alpha:0-1", "--group", "4:abcdefgh:8,10",
                               "--partition", "1:1:7:40-41", "--partition", "3:0:1-2:50"});
    return model;
  }

 protected:
  static test_support::ProcessResult Brenmoor(std::vector<std::string> args) {
    args.insert(args.begin(), BRENMOOR_BIN);
    args.insert(args.begin() + 3, {"-d", "lid-1"});
    return fabric_->Run(args);
  }
};

TEST_F(BrenmoorLidE2E, InfoAndQueriesPrintWhatTheLoopbackRoadPrints) {
  const std::string groups = "1) " + GroupListing("alpha", 1, {0, 1}) + "\n2) " +
                             GroupListing("abcdefgh", 4, {8, 10}) +
                             "\nIn total there are 2 HART groups configured.\n";
  const std::string partitions = "1) " + PartitionListing(1, 1, {7}, {40, 41}) + "\n2) " +
                                 PartitionListing(3, 0, {1, 2}, {50}) +
                                 "\nIn total there are 2 HART partitions configured.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    bool partitions = false;
  } cases[] = {
      {{"hart_group", "info"}, e2e::kGroupLines},
      {{"hart_group", "query"}, groups},
      {{"hart_group", "query", "-n", "abcdefgh"}, GroupListing("abcdefgh", 4, {8, 10})},
      {{"partition", "query"}, partitions, true},
      {{"partition", "query", "-p", "3"}, PartitionListing(3, 0, {1, 2}, {50}), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.args.size() > 2 ? " " + c.args[3] : ""));
    test_support::ProcessResult r = Brenmoor(c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    if (c.partitions) {
      EXPECT_EQ(WithoutVhcaIds(r.out), WithoutVhcaIds(c.out));
    } else {
      EXPECT_EQ(r.out, c.out);
    }
  }
}

TEST_F(BrenmoorLidE2E, CreateFailsOnTheInBandSizeLimitAndChangesNothing) {
  std::map<int, e2e::GroupSeen> groups;
  std::map<int, e2e::PartitionSeen> partitions;
  fabric_->Inspect([&](sim::AdapterParts &adapter) {
    groups = e2e::GroupsOf(adapter.zva);
    partitions = e2e::PartitionsOf(adapter.zva);
  });
  // The group register's SET is larger than the biggest SET that travels in band.
  test_support::ProcessResult r = Brenmoor({"hart_group", "create", "-n", "web", "-r", "20-22"});
  EXPECT_EQ(r.exit_status, 255) << r.err;
  EXPECT_EQ(r.out,
            "Failed to access register with code: 10d\n"
            "Make sure the sum of HART groups + partitions + each partition's max_num_hart_group, "
            "doesn't exceed 8 ZVA HART objects allowed\n"
            "HART group creation failed.\n");
  fabric_->Inspect([&](sim::AdapterParts &adapter) {
    EXPECT_EQ(e2e::GroupsOf(adapter.zva), groups);
    EXPECT_EQ(e2e::PartitionsOf(adapter.zva), partitions);
  });
}

}  // namespace
}  // namespace ib_e2e
