// A plain group or partition destroy whose reply was lost: the tool reads the device again
// and says the destroy took effect when the object is gone, that it failed when the object
// is still there, and otherwise that the object may still be on the device; each ends with -1.
#include <functional>
#include <string>
#include <vector>

#include "tests/tool/icmd_fault_places.h"
#include "tests/tool/zva_device_fixture.h"
#include "tool/group_logic.h"
#include "tool/partition_logic.h"
#include "tool/unconfirmed_change.h"

namespace unconfirmed_destroy_test {

using namespace tool_test;

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};

// What is destroyed, and how: the destroy is the device handle's `destroy`-th register
// access.
struct Target {
  std::string label;
  std::function<int()> run;
  int destroy;
  std::string object;   // as the lost-reply lines name it
  std::string refused;  // the failure line with "%x" for the code
  std::vector<GroupSpec> groups_before, groups_after;
  std::vector<PartitionSpec> partitions_before, partitions_after;
};

void PrintTo(const Target &t, std::ostream *os) { *os << t.label; }

const GroupSpec kKept{1, "keep", {1}};
const GroupSpec kDestroyed{2, "gone", {2}};
const PartitionSpec kPartition{1, 0, {3}, {40}};

const std::vector<Target> kTargets = {
    // The name is looked up first (ids 1 and 2), then destroyed.
    {"GroupByName",
     [] { return hart_group_destroy(icmd_test::kConfNode, 0, "gone", 1); },
     3,
     "HART group \"gone\" (id: 2)",
     "Failed to destroy group name: \"gone\" (group id: 2) with error code: %x\n",
     {kKept, kDestroyed},
     {kKept},
     {},
     {}},
    {"GroupById",
     [] { return hart_group_destroy(icmd_test::kConfNode, 2, nullptr, 1); },
     1,
     "HART group with id: 2",
     "Unexpected error, when trying to destroy HART group. Error code: %x\nTerminating..\n",
     {kKept, kDestroyed},
     {kKept},
     {},
     {}},
    {"Partition",
     [] { return partition_destroy(icmd_test::kConfNode, 1); },
     1,
     "HART partition with id: 1",
     "Unexpected error, when trying to destroy HART partition id: 1. Error code: %x. Make sure "
     "no HART groups are configured on this partition\nTerminating..\n",
     {},
     {},
     {kPartition},
     {}},
};

// How the reply was lost, and what the device shows afterwards.
enum class Shown { kGone,
                   kStillThere,
                   kUntold };

struct Loss {
  std::string label;
  std::function<void(sim::FaultPlan &, int destroy)> inject;
  bool applied;  // the device carried the destroy out
  Shown shown;
};

void PrintTo(const Loss &l, std::ostream *os) { *os << l.label; }

const std::vector<Loss> kLosses = {
    // The destroy is carried out, but its completion is never seen.
    {"AfterTheDeviceAppliedIt", CompletionLost, true, Shown::kGone},
    // The destroy's request never reaches the device; the road works again after it.
    {"BeforeTheDeviceGotIt",
     [](sim::FaultPlan &f, int destroy) { RequestsLost(f, destroy, 1); },
     false, Shown::kStillThere},
    // Carried out, completion lost, and every later request fails to reach the device.
    {"OnARoadThatStaysDown",
     [](sim::FaultPlan &f, int destroy) {
       CompletionLost(f, destroy);
       RequestsLost(f, destroy + 1, sim::kForever);
     },
     true, Shown::kUntold},
};

std::string WithCode(std::string text, const std::string &code) {
  return text.replace(text.find("%x"), 2, code);
}

std::string Expected(const Target &t, Shown shown) {
  switch (shown) {
    case Shown::kGone:
      return "The destroy of " + t.object +
             " was not confirmed (error code: 209), but the device no longer holds it: the "
             "destroy took effect\n";
    case Shown::kStillThere:
      return WithCode(t.refused, "200");
    case Shown::kUntold:
      return t.object + " may still be on the device: its destroy was not confirmed (error "
                        "code: 209)\n";
  }
  return "";
}

class LostDestroyReplyTest
    : public ZvaDeviceTest,
      public ::testing::WithParamInterface<std::tuple<Target, Loss>> {};

TEST_P(LostDestroyReplyTest, SaysOnlyWhatTheDeviceShowed) {
  const Target &target = std::get<0>(GetParam());
  const Loss &loss = std::get<1>(GetParam());
  StartDevice(kLimits);
  Seed(target.groups_before, target.partitions_before);
  loss.inject(device().faults(), target.destroy);
  int result = 0;
  const std::string printed = Printed([&] { result = target.run(); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed, Expected(target, loss.shown));
  ExpectDeviceGroups(loss.applied ? target.groups_after : target.groups_before);
  ExpectDevicePartitions(loss.applied ? target.partitions_after : target.partitions_before);
  ExpectNothingHeld();
}

INSTANTIATE_TEST_SUITE_P(Cases, LostDestroyReplyTest,
                         ::testing::Combine(::testing::ValuesIn(kTargets),
                                            ::testing::ValuesIn(kLosses)),
                         [](const auto &info) {
                           return std::get<0>(info.param).label + "_" +
                                  std::get<1>(info.param).label;
                         });

// The read that settles a lost destroy of a group by name finds it only under that name: an
// id that another run has since given to a group of another name no longer holds it.
TEST_F(ZvaDeviceTest, GroupAtAnIdIsFoundOnlyUnderItsName) {
  using unconfirmed::Found;
  StartDevice(kLimits);
  Seed({{2, "other", {2}}, {3, "gone", {3}}}, {});
  mfile *handle = mopen(icmd_test::kConfNode);
  ASSERT_NE(handle, nullptr);
  // The name slots as the tool reads them.
  unconfirmed::GroupReg other{}, gone{};
  ASSERT_EQ(hart_group_get(handle, 2, &other), 0);
  ASSERT_EQ(hart_group_get(handle, 3, &gone), 0);
  const char *other_slot = reinterpret_cast<const char *>(other.hart_group_name);
  const char *gone_slot = reinterpret_cast<const char *>(gone.hart_group_name);
  const struct {
    const char *what;
    uint16_t id;
    const char *slot;
    Found found;
  } cases[] = {
      {"its own name", 2, other_slot, Found::kPresent},
      {"held by another name", 2, gone_slot, Found::kAbsent},
      {"any name", 2, nullptr, Found::kPresent},
      {"an empty id", 4, gone_slot, Found::kAbsent},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(unconfirmed::find_group_at(handle, c.id, c.slot), c.found);
  }
  RequestsLost(device().faults(), 1, 1);
  EXPECT_EQ(unconfirmed::find_group_at(handle, 2, other_slot), Found::kUnknown);
  mclose(handle);
  ExpectNothingHeld();
}

}  // namespace unconfirmed_destroy_test
