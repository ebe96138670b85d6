// The Zva firmware's HART-group and HART-partition bookkeeping.
#include "sim/zva_model.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <set>

#include "sim/device.h"

namespace sim {

namespace {

bool MaskEmpty(const HartMask &m) {
  return std::all_of(m.begin(), m.end(), [](uint32_t w) { return w == 0; });
}

bool MasksMeet(const HartMask &a, const HartMask &b) {
  for (int i = 0; i < kHartMaskWords; ++i)
    if (a[i] & b[i]) return true;
  return false;
}

bool MaskWithin(const HartMask &inner, const HartMask &outer) {
  for (int i = 0; i < kHartMaskWords; ++i)
    if (inner[i] & ~outer[i]) return false;
  return true;
}

int MaskCount(const HartMask &m) {
  int n = 0;
  for (uint32_t w : m) n += std::popcount(w);
  return n;
}

// The device sees a name as its 16 register bytes, in whatever order the host put the
// characters there, so two names are the same when all 16 bytes are.
bool SameName(const GroupName &a, const GroupName &b) { return a == b; }

// The count is 8 bits wide, so the end stays inside the 256 entries. A count of 0 gives an empty
// list, which CheckVhcaList refuses.
std::vector<uint16_t> VhcaList(const PartitionRequest &r) {
  return std::vector<uint16_t>(r.vhca_id.begin(), r.vhca_id.begin() + r.num_vhca_id);
}

}  // namespace

GroupName MakeGroupName(const std::string &text) {
  GroupName name{};
  std::memcpy(name.data(), text.data(), std::min(text.size(), name.size()));
  return name;
}

HartMask MakeHartMask(std::initializer_list<int> harts) {
  HartMask m{};
  for (int h : harts)
    if (h >= 0 && h < kHartMaskWords * 32) m[h / 32] |= 1u << (h % 32);
  return m;
}

// 30 to 33 sets the top two bits of word 0 and the low two of word 1. A last below first gives an
// empty mask.
HartMask MakeHartRange(int first, int last) {
  HartMask m{};
  for (int h = std::max(first, 0); h <= last && h < kHartMaskWords * 32; ++h)
    m[h / 32] |= 1u << (h % 32);
  return m;
}

// The scan starts at the first invalid HART (word 2, bit 0 for 64 HARTs) and refuses a bit set
// from there up. The per-group limit is for groups; partitions pass false and may be larger.
uint8_t ZvaModel::CheckMask(const HartMask &mask, bool per_group_limit) const {
  if (MaskEmpty(mask)) return kRegBadParameter;
  for (int h = limits_.harts; h < kHartMaskWords * 32; ++h)
    if (mask[h / 32] & (1u << (h % 32))) return kRegBadParameter;
  if (per_group_limit && MaskCount(mask) > limits_.harts_per_group) return kRegBadParameter;
  return kRegOk;
}

// An excluded id of 0 excludes nothing, since ids start at 1. skip_partition leaves out a
// partition together with the groups it holds; within_partition leaves out just the partition, so
// a held group is still compared with its siblings.
bool ZvaModel::Overlaps(const HartMask &mask, uint16_t skip_group, uint16_t skip_partition,
                        uint16_t within_partition) const {
  for (const auto &[id, g] : groups_) {
    // Free groups have partition_id 0, so without the test for 0 a call with no partition to skip
    // would pass over every free group.
    if (id == skip_group || (skip_partition != 0 && g.partition_id == skip_partition)) continue;
    if (MasksMeet(mask, g.mask)) return true;
  }
  for (const auto &[id, p] : partitions_) {
    if (id == skip_partition || id == within_partition) continue;
    if (MasksMeet(mask, p.mask)) return true;
  }
  return false;
}

bool ZvaModel::NameTaken(const GroupName &name, uint16_t skip_group) const {
  for (const auto &[id, g] : groups_)
    if (id != skip_group && SameName(g.name, name)) return true;
  return false;
}

// After the first loop `seen` holds exactly the new ids, and the second loop looks up the other
// partitions' ids in it, so that no two partitions share a VHCA. {3, 5, 3} fails at the second 3.
// skip_partition lets a modify keep ids the partition already has.
uint8_t ZvaModel::CheckVhcaList(const std::vector<uint16_t> &ids,
                                uint16_t skip_partition) const {
  if (ids.empty() || ids.size() > limits_.vhcas_per_partition || ids.size() > kMaxVhcaEntries)
    return kRegBadParameter;
  std::set<uint16_t> seen;
  for (uint16_t v : ids)
    if (!seen.insert(v).second) return kRegBadParameter;
  for (const auto &[id, p] : partitions_) {
    if (id == skip_partition) continue;
    for (uint16_t v : p.vhca_ids)
      if (seen.count(v)) return kRegBadParameter;
  }
  return kRegOk;
}

int ZvaModel::GroupsHeldBy(uint16_t partition_id) const {
  int n = 0;
  for (const auto &[id, g] : groups_)
    if (g.partition_id == partition_id) ++n;
  return n;
}

// Two free groups and a partition reserving 3 use 2 + (3 + 1) = 6. Held groups are not counted, as
// their partition's reserve has already paid for them.
int ZvaModel::BudgetUsed() const {
  int used = 0;
  for (const auto &[id, g] : groups_)
    if (g.partition_id == 0) ++used;
  for (const auto &[id, p] : partitions_) used += p.max_num_hart_group + 1;
  return used;
}

// Ids freed by a destroy are used again: with 1 and 3 taken this gives 2. 0 means none is left.
uint16_t ZvaModel::LowestFreeGroupId() const {
  for (uint16_t id = 1; id <= kMaxGroupId; ++id)
    if (!groups_.count(id)) return id;
  return 0;
}

uint16_t ZvaModel::LowestFreePartitionId() const {
  // The counter is wider than the ids so that it can pass a limit of 65535; a 16-bit one would
  // wrap to 0 and could loop forever.
  for (uint32_t id = 1; id <= limits_.partitions; ++id)
    if (!partitions_.count(static_cast<uint16_t>(id))) return static_cast<uint16_t>(id);
  return 0;
}

uint8_t ZvaModel::GetGroup(uint16_t id, HartGroup *out) const {
  auto it = groups_.find(id);
  if (id == 0 || id > kMaxGroupId || it == groups_.end()) return kRegBadParameter;
  *out = it->second;
  return kRegOk;
}

uint8_t ZvaModel::GetPartition(uint16_t id, HartPartition *out) const {
  auto it = partitions_.find(id);
  if (id == 0 || id > limits_.partitions || it == partitions_.end()) return kRegBadParameter;
  *out = it->second;
  return kRegOk;
}

uint8_t ZvaModel::SetGroup(const GroupRequest &request, HartGroup *reply) {
  switch (static_cast<ZvaOperation>(request.operation)) {
    case ZvaOperation::kCreate:
      return CreateGroup(request, reply);
    case ZvaOperation::kModify:
      return ModifyGroup(request, reply);
    case ZvaOperation::kDestroy:
      return DestroyGroup(request.id);
  }
  return kRegBadParameter;
}

uint8_t ZvaModel::SetPartition(const PartitionRequest &request, HartPartition *reply) {
  switch (static_cast<ZvaOperation>(request.operation)) {
    case ZvaOperation::kCreate:
      return CreatePartition(request, reply);
    case ZvaOperation::kModify:
      return ModifyPartition(request, reply);
    case ZvaOperation::kDestroy:
      return DestroyPartition(request.id);
  }
  return kRegBadParameter;
}

// Parameters are tested before resources, so a request wrong in both ways answers
// kRegBadParameter. The new group's partition_id stays 0, so it takes a slot of its own.
uint8_t ZvaModel::CreateGroup(const GroupRequest &request, HartGroup *reply) {
  if (uint8_t s = CheckMask(request.mask, true)) return s;
  if (NameTaken(request.name, 0) || Overlaps(request.mask, 0, 0, 0)) return kRegBadParameter;
  if (BudgetUsed() + 1 > limits_.group_budget) return kRegResourceUnavailable;
  uint16_t id = LowestFreeGroupId();
  if (id == 0) return kRegResourceUnavailable;
  HartGroup g;
  g.id = id;
  g.name = request.name;
  g.mask = request.mask;
  groups_[id] = g;
  *reply = g;
  return kRegOk;
}

uint8_t ZvaModel::ModifyGroup(const GroupRequest &request, HartGroup *reply) {
  auto it = groups_.find(request.id);
  if (request.id == 0 || request.id > kMaxGroupId || it == groups_.end()) return kRegBadParameter;
  if (request.modify_field_select != kModifyMemberMask) return kRegBadParameter;
  HartGroup &g = it->second;
  if (uint8_t s = CheckMask(request.mask, true)) return s;
  // The group's own old mask is left out, so the new one may keep some of its HARTs. For a held
  // group its partition is left out too, and the next test keeps the mask inside it.
  if (Overlaps(request.mask, g.id, 0, g.partition_id)) return kRegBadParameter;
  // at() throws when the partition is absent. SeedGroup and DestroyPartition keep each held
  // group's partition present; maps given to Replace must do the same.
  if (g.partition_id != 0 && !MaskWithin(request.mask, partitions_.at(g.partition_id).mask))
    return kRegBadParameter;
  g.mask = request.mask;
  *reply = g;
  return kRegOk;
}

uint8_t ZvaModel::DestroyGroup(uint16_t id) {
  if (id == 0 || id > kMaxGroupId || !groups_.count(id)) return kRegBadParameter;
  // Destroying a held group leaves BudgetUsed unchanged, as the partition keeps its reserve.
  groups_.erase(id);
  return kRegOk;
}

uint8_t ZvaModel::CreatePartition(const PartitionRequest &request, HartPartition *reply) {
  std::vector<uint16_t> vhcas = VhcaList(request);
  if (uint8_t s = CheckMask(request.mask, false)) return s;
  if (Overlaps(request.mask, 0, 0, 0)) return kRegBadParameter;
  if (uint8_t s = CheckVhcaList(vhcas, 0)) return s;
  if (partitions_.size() >= limits_.partitions) return kRegResourceUnavailable;
  // A partition reserving 3 costs 4: with a budget of 8 it fits when 4 slots are used and is
  // refused at 5.
  if (BudgetUsed() + request.max_num_hart_group + 1 > limits_.group_budget)
    return kRegResourceUnavailable;
  uint16_t id = LowestFreePartitionId();
  if (id == 0) return kRegResourceUnavailable;
  HartPartition p;
  p.id = id;
  p.max_num_hart_group = request.max_num_hart_group;
  p.vhca_ids = std::move(vhcas);
  p.mask = request.mask;
  partitions_[id] = p;
  *reply = p;
  return kRegOk;
}

uint8_t ZvaModel::ModifyPartition(const PartitionRequest &request, HartPartition *reply) {
  auto it = partitions_.find(request.id);
  if (request.id == 0 || request.id > limits_.partitions || it == partitions_.end())
    return kRegBadParameter;
  const uint32_t select = request.modify_field_select;
  constexpr uint32_t kKnown = kModifyMemberMask | kModifyMaxNumHartGroup | kModifyVhcaList;
  if (select == 0 || (select & ~kKnown)) return kRegBadParameter;
  // Changes are gathered in a copy and stored at the end, so the refusal of a later field leaves
  // the earlier ones unapplied.
  HartPartition next = it->second;
  if (select & kModifyMemberMask) {
    if (uint8_t s = CheckMask(request.mask, false)) return s;
    // The partition's own HARTs and those of its groups do not count as a clash; the loop below
    // then makes sure that the groups it holds still fit.
    if (Overlaps(request.mask, 0, next.id, 0)) return kRegBadParameter;
    for (const auto &[gid, g] : groups_)
      if (g.partition_id == next.id && !MaskWithin(g.mask, request.mask)) return kRegBadParameter;
    next.mask = request.mask;
  }
  if (select & kModifyVhcaList) {
    std::vector<uint16_t> vhcas = VhcaList(request);
    if (uint8_t s = CheckVhcaList(vhcas, next.id)) return s;
    next.vhca_ids = std::move(vhcas);
  }
  if (select & kModifyMaxNumHartGroup) {
    if (request.max_num_hart_group < GroupsHeldBy(next.id)) return kRegResourceUnavailable;
    // The old reserve is swapped for the new one: with 6 slots used, going from 3 to 5 gives 8 and
    // fits a budget of 8, while going to 6 gives 9 and is refused.
    int used = BudgetUsed() - it->second.max_num_hart_group + request.max_num_hart_group;
    if (used > limits_.group_budget) return kRegResourceUnavailable;
    next.max_num_hart_group = request.max_num_hart_group;
  }
  it->second = next;
  *reply = next;
  return kRegOk;
}

uint8_t ZvaModel::DestroyPartition(uint16_t id) {
  if (id == 0 || id > limits_.partitions || !partitions_.count(id)) return kRegBadParameter;
  // The held groups must be destroyed first, or they would name a partition that is gone, which
  // ModifyGroup looks up.
  if (GroupsHeldBy(id) > 0) return kRegResourceUnavailable;
  partitions_.erase(id);
  return kRegOk;
}

uint8_t ZvaModel::SeedGroup(const HartGroup &group) {
  if (group.id == 0 || group.id > kMaxGroupId || groups_.count(group.id)) return kRegBadParameter;
  if (uint8_t s = CheckMask(group.mask, true)) return s;
  if (NameTaken(group.name, 0)) return kRegBadParameter;
  if (group.partition_id != 0) {
    auto p = partitions_.find(group.partition_id);
    if (p == partitions_.end() || !MaskWithin(group.mask, p->second.mask))
      return kRegBadParameter;
    // A held group costs nothing from the budget but needs a free reserved slot, so a partition
    // reserving 0 can hold none.
    if (GroupsHeldBy(group.partition_id) >= p->second.max_num_hart_group)
      return kRegResourceUnavailable;
  }
  if (Overlaps(group.mask, 0, 0, group.partition_id)) return kRegBadParameter;
  if (group.partition_id == 0 && BudgetUsed() + 1 > limits_.group_budget)
    return kRegResourceUnavailable;
  groups_[group.id] = group;
  return kRegOk;
}

// The id must be unused and within the limit, which takes the place of CreatePartition's size
// test. The id list is a vector here, so it can reach 256 entries where a request can count only
// 255.
uint8_t ZvaModel::SeedPartition(const HartPartition &partition) {
  if (partition.id == 0 || partition.id > limits_.partitions || partitions_.count(partition.id))
    return kRegBadParameter;
  if (uint8_t s = CheckMask(partition.mask, false)) return s;
  if (Overlaps(partition.mask, 0, 0, 0)) return kRegBadParameter;
  if (uint8_t s = CheckVhcaList(partition.vhca_ids, 0)) return s;
  if (BudgetUsed() + partition.max_num_hart_group + 1 > limits_.group_budget)
    return kRegResourceUnavailable;
  partitions_[partition.id] = partition;
  return kRegOk;
}

// The limits stay as they are; the next group or partition created gets id 1 again.
void ZvaModel::Clear() {
  groups_.clear();
  partitions_.clear();
}

}  // namespace sim
