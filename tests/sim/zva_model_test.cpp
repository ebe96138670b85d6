// The Zva firmware's rules for HART groups and partitions, on the model itself.
#include <gtest/gtest.h>

#include "sim/device.h"
#include "sim/zva_model.h"

namespace {

using sim::GroupRequest;
using sim::HartGroup;
using sim::HartPartition;
using sim::MakeGroupName;
using sim::MakeHartMask;
using sim::MakeHartRange;
using sim::PartitionRequest;
using sim::ZvaLimits;
using sim::ZvaModel;

constexpr uint8_t kOk = sim::kRegOk;
constexpr uint8_t kBad = sim::kRegBadParameter;
// Used when a request is valid but no budget, free id or partition slot is left for it, or when a
// partition still holds groups.
constexpr uint8_t kNoResource = sim::kRegResourceUnavailable;

// Operation 0 creates, 1 modifies and 2 destroys. The id matters for the last two; a modify also
// needs modify_field_select, which the caller sets on the result.
GroupRequest Group(const std::string &name, sim::HartMask mask, uint8_t op = 0, uint16_t id = 0) {
  GroupRequest r;
  r.id = id;
  r.operation = op;
  r.name = MakeGroupName(name);
  r.mask = mask;
  return r;
}

PartitionRequest Partition(sim::HartMask mask, std::vector<uint16_t> vhcas, uint16_t groups,
                           uint8_t op = 0, uint16_t id = 0) {
  PartitionRequest r;
  r.id = id;
  r.operation = op;
  r.mask = mask;
  r.max_num_hart_group = groups;
  // The count tells the model how many vhca_id entries to read. The list must be short enough for
  // both the entries and 8 bits.
  r.num_vhca_id = static_cast<uint8_t>(vhcas.size());
  for (size_t i = 0; i < vhcas.size(); ++i) r.vhca_id[i] = vhcas[i];
  return r;
}

uint8_t CreateGroup(ZvaModel &m, const GroupRequest &r, uint16_t *id = nullptr) {
  HartGroup reply;
  uint8_t s = m.SetGroup(r, &reply);
  // The reply is read only on success. 0 stands for failure, and no group can have it as an id.
  if (id) *id = s == kOk ? reply.id : 0;
  return s;
}

uint8_t CreatePartition(ZvaModel &m, const PartitionRequest &r, uint16_t *id = nullptr) {
  HartPartition reply;
  uint8_t s = m.SetPartition(r, &reply);
  if (id) *id = s == kOk ? reply.id : 0;
  return s;
}

TEST(ZvaModelGroups, CreateGetDestroyAndLowestFreeIdReuse) {
  ZvaModel m(ZvaLimits{64, 8, 16, 4, 8});
  HartGroup reply;
  // MakeHartRange includes both ends, so this is four HARTs.
  ASSERT_EQ(m.SetGroup(Group("alpha", MakeHartRange(2, 5)), &reply), kOk);
  EXPECT_EQ(reply.id, 1);
  EXPECT_EQ(reply.name, MakeGroupName("alpha"));
  EXPECT_EQ(reply.mask, MakeHartRange(2, 5));

  uint16_t id2 = 0, id3 = 0;
  ASSERT_EQ(CreateGroup(m, Group("beta", MakeHartMask({6})), &id2), kOk);
  ASSERT_EQ(CreateGroup(m, Group("gamma", MakeHartMask({7})), &id3), kOk);
  EXPECT_EQ(id2, 2);
  EXPECT_EQ(id3, 3);

  HartGroup got;
  ASSERT_EQ(m.GetGroup(2, &got), kOk);
  EXPECT_EQ(got.name, MakeGroupName("beta"));

  // A destroy needs only the id; the empty mask would be refused in a create.
  ASSERT_EQ(m.SetGroup(Group("", {}, 2, 2), &reply), kOk);
  EXPECT_EQ(m.GetGroup(2, &got), kBad);
  // The freed id is the lowest free one again; the next after it is 4.
  uint16_t id = 0;
  ASSERT_EQ(CreateGroup(m, Group("delta", MakeHartMask({8})), &id), kOk);
  EXPECT_EQ(id, 2);
  ASSERT_EQ(CreateGroup(m, Group("eps", MakeHartMask({9})), &id), kOk);
  EXPECT_EQ(id, 4);
}

TEST(ZvaModelGroups, GetAndDestroyRefuseAbsentAndOutOfRangeIds) {
  ZvaModel m;
  ASSERT_EQ(CreateGroup(m, Group("a", MakeHartMask({1}))), kOk);
  HartGroup out;
  HartGroup reply;
  // Ids run from 1 to 15. This tries 0, a free id in range, the last id, the first one past it and
  // the largest value.
  for (uint16_t id : {0, 2, 15, 16, 0xFFFF}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(m.GetGroup(id, &out), kBad);
    EXPECT_EQ(m.SetGroup(Group("", {}, 2, id), &reply), kBad);
  }
  EXPECT_EQ(m.Groups().size(), 1u);
}

TEST(ZvaModelGroups, CreateRefusals) {
  // Each request breaks one rule. Five HARTs, 20 to 24, exceed four per group; in {1, 20} HART 1
  // alone causes the overlap; HART 32 is the first beyond 0-31.
  struct Case {
    const char *what;
    GroupRequest request;
    uint8_t status;
  };
  // Existing: group "taken" on HARTs 0-1 and a partition on HARTs 10-11; limits 32 HARTs,
  // 4 HARTs per group.
  const Case cases[] = {
      {"empty mask", Group("n", {}), kBad},
      {"HART beyond the HART count", Group("n", MakeHartMask({32})), kBad},
      {"HART beyond the mask's 1024", Group("n", MakeHartMask({1023})), kBad},
      {"more HARTs than a group may hold", Group("n", MakeHartRange(20, 24)), kBad},
      {"overlap with a group", Group("n", MakeHartMask({1, 20})), kBad},
      {"overlap with a partition", Group("n", MakeHartMask({11})), kBad},
      {"duplicate name", Group("taken", MakeHartMask({20})), kBad},
      {"invalid operation", Group("n", MakeHartMask({20}), 3), kBad},
      {"operation 7", Group("n", MakeHartMask({20}), 7), kBad},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ZvaModel m(ZvaLimits{32, 8, 4, 4, 8});
    ASSERT_EQ(CreateGroup(m, Group("taken", MakeHartRange(0, 1))), kOk);
    ASSERT_EQ(CreatePartition(m, Partition(MakeHartRange(10, 11), {5}, 0)), kOk);
    EXPECT_EQ(CreateGroup(m, c.request), c.status);
    EXPECT_EQ(m.Groups().size(), 1u);
  }
  // A name differing in any of its 16 bytes is another name.
  ZvaModel m(ZvaLimits{32, 8, 4, 4, 8});
  ASSERT_EQ(CreateGroup(m, Group("taken", MakeHartMask({1}))), kOk);
  EXPECT_EQ(CreateGroup(m, Group("takeN", MakeHartMask({2}))), kOk);
}

TEST(ZvaModelGroups, ExhaustedBudgetAndNoFreeIdAreResourceUnavailable) {
  ZvaModel budget(ZvaLimits{64, 3, 16, 4, 8});
  // The cost is 1 for the partition plus 1 for its reserved slot.
  ASSERT_EQ(CreatePartition(budget, Partition(MakeHartMask({40}), {1}, 1)), kOk);  // costs 2
  ASSERT_EQ(CreateGroup(budget, Group("a", MakeHartMask({0}))), kOk);              // 3 of 3
  EXPECT_EQ(CreateGroup(budget, Group("b", MakeHartMask({1}))), kNoResource);

  // The budget of 20 exceeds the 15 usable ids, so the ids run out first.
  ZvaModel ids(ZvaLimits{64, 20, 16, 4, 8});
  for (int i = 0; i < 15; ++i)
    ASSERT_EQ(CreateGroup(ids, Group("g" + std::to_string(i), MakeHartMask({i}))), kOk);
  EXPECT_EQ(CreateGroup(ids, Group("last", MakeHartMask({20}))), kNoResource);
  EXPECT_EQ(ids.Groups().size(), 15u);
}

TEST(ZvaModelGroups, ModifyReplacesTheMaskUnderTheSameRules) {
  ZvaModel m(ZvaLimits{32, 8, 4, 4, 8});
  ASSERT_EQ(CreateGroup(m, Group("a", MakeHartMask({0}))), kOk);
  ASSERT_EQ(CreateGroup(m, Group("b", MakeHartMask({5}))), kOk);
  // Modifies group 1. Only the mask is selected, so the name in the request is not applied, and
  // HART 0 is dropped because the new mask replaces the old one.
  GroupRequest modify = Group("ignored", MakeHartRange(1, 3), 1, 1);
  modify.modify_field_select = sim::kModifyMemberMask;
  HartGroup reply;
  ASSERT_EQ(m.SetGroup(modify, &reply), kOk);
  EXPECT_EQ(reply.mask, MakeHartRange(1, 3));
  EXPECT_EQ(reply.name, MakeGroupName("a"));

  modify.mask = MakeHartMask({5});  // group b's HART
  EXPECT_EQ(m.SetGroup(modify, &reply), kBad);
  // A free HART again, so that only the unknown field selection is refused.
  modify.mask = MakeHartMask({6});
  modify.modify_field_select = 2;  // no such field for groups
  EXPECT_EQ(m.SetGroup(modify, &reply), kBad);
  EXPECT_EQ(m.Groups().at(1).mask, MakeHartRange(1, 3));
}

TEST(ZvaModelPartitions, CreateGetDestroyAndLowestFreeIdReuse) {
  ZvaModel m(ZvaLimits{64, 16, 16, 4, 8});
  HartPartition reply;
  ASSERT_EQ(m.SetPartition(Partition(MakeHartRange(0, 7), {3, 1, 2}, 2), &reply), kOk);
  EXPECT_EQ(reply.id, 1);
  EXPECT_EQ(reply.max_num_hart_group, 2);
  EXPECT_EQ(reply.vhca_ids, (std::vector<uint16_t>{3, 1, 2}));
  EXPECT_EQ(reply.mask, MakeHartRange(0, 7));
  uint16_t id = 0;
  ASSERT_EQ(CreatePartition(m, Partition(MakeHartMask({8}), {4}, 0), &id), kOk);
  EXPECT_EQ(id, 2);

  HartPartition got;
  ASSERT_EQ(m.GetPartition(1, &got), kOk);
  EXPECT_EQ(got.vhca_ids.size(), 3u);
  // This frees HARTs, VHCAs and the id together; the create below reuses both id 1 and VHCA 1.
  ASSERT_EQ(m.SetPartition(Partition({}, {}, 0, 2, 1), &reply), kOk);
  EXPECT_EQ(m.GetPartition(1, &got), kBad);
  ASSERT_EQ(CreatePartition(m, Partition(MakeHartMask({9}), {1}, 0), &id), kOk);
  EXPECT_EQ(id, 1);

  // Partitions 1 and 2 exist. Ids 3 and 4 are free within a table of four, 5 is past it, and 0 is
  // not an id.
  for (uint16_t bad : {0, 3, 4, 5}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(m.GetPartition(bad, &got), kBad);
    EXPECT_EQ(m.SetPartition(Partition({}, {}, 0, 2, bad), &reply), kBad);
  }
}

TEST(ZvaModelPartitions, CreateRefusals) {
  // One clash is enough: in {2, 7} only VHCA 7 is taken. The last case is a well-formed request
  // that only the budget stops, so its status differs from the others.
  struct Case {
    const char *what;
    PartitionRequest request;
    uint8_t status;
  };
  // Existing: partition 1 on HARTs 0-3 with VHCA 7, group on HART 20; limits 32 HARTs,
  // 3 VHCAs per partition, 2 partitions, budget 6 (used 1 + 1 = 2).
  const Case cases[] = {
      {"empty mask", Partition({}, {1}, 0), kBad},
      {"HART beyond the HART count", Partition(MakeHartMask({32}), {1}, 0), kBad},
      {"overlap with a partition", Partition(MakeHartMask({3}), {1}, 0), kBad},
      {"overlap with a group", Partition(MakeHartMask({20}), {1}, 0), kBad},
      {"no VHCA", Partition(MakeHartMask({9}), {}, 0), kBad},
      {"more VHCAs than allowed", Partition(MakeHartMask({9}), {1, 2, 3, 4}, 0), kBad},
      {"VHCA twice", Partition(MakeHartMask({9}), {1, 1}, 0), kBad},
      {"VHCA of another partition", Partition(MakeHartMask({9}), {2, 7}, 0), kBad},
      {"invalid operation", Partition(MakeHartMask({9}), {1}, 0, 5), kBad},
      {"budget: 2 used + 4 + 1 > 6", Partition(MakeHartMask({9}), {1}, 4), kNoResource},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // 32 HARTs, budget 6, 16 HARTs per group, 2 partitions, 3 VHCAs per partition. One partition
    // slot stays free after the setup, so a full table cannot hide the refusal under test.
    ZvaModel m(ZvaLimits{32, 6, 16, 2, 3});
    ASSERT_EQ(CreatePartition(m, Partition(MakeHartRange(0, 3), {7}, 0)), kOk);
    ASSERT_EQ(CreateGroup(m, Group("g", MakeHartMask({20}))), kOk);
    EXPECT_EQ(CreatePartition(m, c.request), c.status);
    EXPECT_EQ(m.Partitions().size(), 1u);
  }
}

TEST(ZvaModelPartitions, FullTableAndHeldGroupsAreResourceUnavailable) {
  // Two partitions at most; the budget of 20 is far from used, so the third is refused for want of
  // a table slot.
  ZvaModel m(ZvaLimits{64, 20, 16, 2, 8});
  ASSERT_EQ(CreatePartition(m, Partition(MakeHartRange(0, 7), {1}, 2)), kOk);
  ASSERT_EQ(CreatePartition(m, Partition(MakeHartMask({8}), {2}, 0)), kOk);
  EXPECT_EQ(CreatePartition(m, Partition(MakeHartMask({9}), {3}, 0)), kNoResource);

  HartGroup held;
  held.id = 4;
  held.name = MakeGroupName("inside");
  held.mask = MakeHartRange(0, 1);
  // Membership is set through a seed with partition_id; HARTs 0-1 lie within partition 1's HARTs
  // 0-7.
  held.partition_id = 1;
  ASSERT_EQ(m.SeedGroup(held), kOk);
  HartPartition reply;
  EXPECT_EQ(m.SetPartition(Partition({}, {}, 0, 2, 1), &reply), kNoResource);
  // Order matters: once group 4 is gone the partition can be destroyed. held only serves as the
  // reply buffer here.
  ASSERT_EQ(m.SetGroup(Group("", {}, 2, 4), &held), kOk);
  EXPECT_EQ(m.SetPartition(Partition({}, {}, 0, 2, 1), &reply), kOk);
}

TEST(ZvaModelBudget, GroupsAndReservedSlotsNeverExceedTheBudget) {
  // Budget 10: one partition reserving 3 (costs 4) and two groups (2) use 6.
  ZvaModel m(ZvaLimits{64, 10, 16, 4, 8});
  ASSERT_EQ(CreatePartition(m, Partition(MakeHartRange(0, 3), {1}, 3)), kOk);
  ASSERT_EQ(CreateGroup(m, Group("a", MakeHartMask({10}))), kOk);
  ASSERT_EQ(CreateGroup(m, Group("b", MakeHartMask({11}))), kOk);
  EXPECT_EQ(m.BudgetUsed(), 6);

  // Would cost 5 and bring the sum to 11.
  EXPECT_EQ(CreatePartition(m, Partition(MakeHartMask({20}), {2}, 4)), kNoResource);
  EXPECT_EQ(m.BudgetUsed(), 6);
  // Costs 4 and lands exactly on 10, which is allowed.
  ASSERT_EQ(CreatePartition(m, Partition(MakeHartMask({20}), {2}, 3)), kOk);
  EXPECT_EQ(m.BudgetUsed(), 10);
  EXPECT_EQ(CreateGroup(m, Group("c", MakeHartMask({30}))), kNoResource);
  // Even with nothing reserved a partition costs 1 for itself.
  EXPECT_EQ(CreatePartition(m, Partition(MakeHartMask({31}), {3}, 0)), kNoResource);

  // A group held by a partition lives in its reserved slots and costs nothing more.
  HartGroup held;
  held.id = 9;
  held.name = MakeGroupName("held");
  held.mask = MakeHartMask({0});
  held.partition_id = 1;
  ASSERT_EQ(m.SeedGroup(held), kOk);
  EXPECT_EQ(m.BudgetUsed(), 10);

  // Modifying the reservation obeys the same sum; it cannot drop below the held groups.
  PartitionRequest modify = Partition({}, {}, 4, 1, 2);
  // Raises partition 2 from 3 slots to 4, making the sum 11. The empty mask and VHCA list are not
  // applied, since only the count is selected.
  modify.modify_field_select = sim::kModifyMaxNumHartGroup;
  HartPartition reply;
  EXPECT_EQ(m.SetPartition(modify, &reply), kNoResource);
  modify.max_num_hart_group = 0;
  ASSERT_EQ(m.SetPartition(modify, &reply), kOk);
  // Partition 2 now costs 1 instead of 4: 10 - 3 = 7.
  EXPECT_EQ(m.BudgetUsed(), 7);
  // max_num_hart_group is still 0, below the one group partition 1 holds.
  modify.id = 1;
  EXPECT_EQ(m.SetPartition(modify, &reply), kNoResource);  // holds one group
}

TEST(ZvaModelSeeding, SeedsAreCheckedLikeCreates) {
  ZvaModel m(ZvaLimits{64, 8, 16, 4, 8});
  HartPartition p;
  p.id = 3;
  p.max_num_hart_group = 1;
  p.vhca_ids = {4, 5};
  p.mask = MakeHartRange(0, 7);
  // A seed keeps the id it names; a create would have picked 1.
  ASSERT_EQ(m.SeedPartition(p), kOk);
  EXPECT_EQ(m.SeedPartition(p), kBad);  // id in use

  HartGroup g;
  g.id = 7;
  g.name = MakeGroupName("seeded");
  g.mask = MakeHartMask({3});
  EXPECT_EQ(m.SeedGroup(g), kBad);  // meets the partition's HARTs without being in it
  g.partition_id = 3;
  ASSERT_EQ(m.SeedGroup(g), kOk);
  g.id = 8;
  g.name = MakeGroupName("second");
  g.mask = MakeHartMask({4});
  // Id, name and HART are all acceptable here; group 7 already fills the only slot.
  EXPECT_EQ(m.SeedGroup(g), kNoResource);  // the partition reserved one slot
  // 1 for the partition plus 1 reserved slot, which already covers group 7.
  EXPECT_EQ(m.BudgetUsed(), 2);
}

}  // namespace
