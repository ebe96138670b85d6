// The Zva firmware's HART bookkeeping, independent of register images: HART groups (ids 1
// to 15, a 16-byte name and a HART mask) and HART partitions (ids 1 to the partition
// limit, reserved group slots, a VHCA list and a HART mask), with the device's rules.
//
// Budget: every group outside a partition costs one slot, every partition its reserved
// groups plus one; the total never exceeds the group budget. Groups that a partition holds
// (seeded only; the register interface cannot place one there) live in its reserved slots.
//
// Refusals: parameters the device cannot accept answer kRegBadParameter (7), exhausted
// resources kRegResourceUnavailable (8). A refused operation changes nothing.
#ifndef BRENMOOR_SIM_ZVA_MODEL_H
#define BRENMOOR_SIM_ZVA_MODEL_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace sim {

constexpr int kHartMaskWords = 32;
constexpr uint16_t kMaxGroupId = 15;
constexpr size_t kGroupNameBytes = 16;
constexpr size_t kMaxVhcaEntries = 256;

using HartMask = std::array<uint32_t, kHartMaskWords>;
using GroupName = std::array<uint8_t, kGroupNameBytes>;

enum class ZvaOperation : uint8_t { kCreate = 0,
                                    kModify = 1,
                                    kDestroy = 2 };

// modify_field_select bits.
constexpr uint32_t kModifyMemberMask = 1;
constexpr uint32_t kModifyMaxNumHartGroup = 2;
constexpr uint32_t kModifyVhcaList = 4;

struct ZvaLimits {
  uint16_t harts = 64;        // valid HARTs 0 .. harts - 1 (at most 1024 are addressable)
  uint16_t group_budget = 8;  // HART objects in all
  uint16_t harts_per_group = 16;
  uint16_t partitions = 4;           // partition ids 1 .. partitions
  uint16_t vhcas_per_partition = 8;  // 9 bits in the capability register
};

struct HartGroup {
  uint16_t id = 0;
  GroupName name{};
  HartMask mask{};
  uint16_t partition_id = 0;  // 0: not held by a partition
};

struct HartPartition {
  uint16_t id = 0;
  uint16_t max_num_hart_group = 0;
  std::vector<uint16_t> vhca_ids;
  HartMask mask{};
};

// What a SET of the group register carries (every field; each operation reads only the
// ones it needs).
struct GroupRequest {
  uint16_t id = 0;
  uint8_t operation = 0;
  uint32_t modify_field_select = 0;
  GroupName name{};
  HartMask mask{};
};

struct PartitionRequest {
  uint16_t id = 0;
  uint8_t operation = 0;
  uint32_t modify_field_select = 0;
  uint16_t max_num_hart_group = 0;
  uint8_t num_vhca_id = 0;
  std::array<uint16_t, kMaxVhcaEntries> vhca_id{};
  HartMask mask{};
};

GroupName MakeGroupName(const std::string &text);  // zero-padded, cut at 16 bytes
HartMask MakeHartMask(std::initializer_list<int> harts);
HartMask MakeHartRange(int first, int last);  // inclusive

class ZvaModel {
 public:
  explicit ZvaModel(const ZvaLimits &limits = {}) : limits_(limits) {}

  const ZvaLimits &limits() const { return limits_; }
  void SetLimits(const ZvaLimits &limits) { limits_ = limits; }

  // GET: the group or partition of that id; 7 when out of range or absent.
  uint8_t GetGroup(uint16_t id, HartGroup *out) const;
  uint8_t GetPartition(uint16_t id, HartPartition *out) const;

  // SET. Create ignores the request's id and takes the lowest free one; create and modify
  // fill `reply` with the full record; destroy leaves `reply` alone (the register echoes
  // the request).
  uint8_t SetGroup(const GroupRequest &request, HartGroup *reply);
  uint8_t SetPartition(const PartitionRequest &request, HartPartition *reply);

  // Seeding: put a group or partition in place with an explicit id, checked by the same
  // rules as a create (plus: a held group must fit its partition's HARTs and reserved
  // slots). Returns the register status the create would give.
  uint8_t SeedGroup(const HartGroup &group);
  uint8_t SeedPartition(const HartPartition &partition);
  void Clear();
  // Puts back groups and partitions saved from a model with the same limits, unchecked.
  void Replace(std::map<uint16_t, HartGroup> groups, std::map<uint16_t, HartPartition> partitions) {
    groups_ = std::move(groups);
    partitions_ = std::move(partitions);
  }

  const std::map<uint16_t, HartGroup> &Groups() const { return groups_; }
  const std::map<uint16_t, HartPartition> &Partitions() const { return partitions_; }
  // Slots in use: groups outside partitions plus each partition's reserved groups + 1.
  int BudgetUsed() const;

 private:
  uint8_t CheckMask(const HartMask &mask, bool per_group_limit) const;
  // True when `mask` meets the HARTs of a group or partition other than the excluded ones
  // (a held group may share its partition's HARTs).
  bool Overlaps(const HartMask &mask, uint16_t skip_group, uint16_t skip_partition,
                uint16_t within_partition) const;
  bool NameTaken(const GroupName &name, uint16_t skip_group) const;
  uint8_t CheckVhcaList(const std::vector<uint16_t> &ids, uint16_t skip_partition) const;
  int GroupsHeldBy(uint16_t partition_id) const;
  uint16_t LowestFreeGroupId() const;
  uint16_t LowestFreePartitionId() const;

  uint8_t CreateGroup(const GroupRequest &request, HartGroup *reply);
  uint8_t ModifyGroup(const GroupRequest &request, HartGroup *reply);
  uint8_t DestroyGroup(uint16_t id);
  uint8_t CreatePartition(const PartitionRequest &request, HartPartition *reply);
  uint8_t ModifyPartition(const PartitionRequest &request, HartPartition *reply);
  uint8_t DestroyPartition(uint16_t id);

  ZvaLimits limits_;
  std::map<uint16_t, HartGroup> groups_;
  std::map<uint16_t, HartPartition> partitions_;
};

}  // namespace sim

#endif
