// The Zva firmware of the simulated adapter: capability, HART-group and HART-partition registers.
#include "sim/zva_firmware.h"

#include <algorithm>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {

// Byte offsets of the fields in the three register images (big-endian throughout).
constexpr size_t kCapGroupAt = 0;  // 16 bits
constexpr size_t kCapDataAt = 16;  // 28 words
constexpr size_t kCapDataWords = 28;
constexpr size_t kOperationByte = 0;       // bits 6..4 of byte 0
constexpr size_t kIdAt = 2;                // group or partition id, 16 bits
constexpr size_t kModifySelectAt = 4;      // 32 bits
constexpr size_t kGroupNameAt = 16;        // 16 bytes
constexpr size_t kNumVhcaIdAt = 9;         // partition: 8 bits
constexpr size_t kMaxNumHartGroupAt = 10;  // partition: 16 bits
constexpr size_t kMemberMaskAt = 64;       // 32 words; HART n is bit n % 32 of word n / 32
// The mask ends at 64 + 32 * 4 = 192, so the id list starts right behind it and runs to byte 704
// of the 768.
constexpr size_t kVhcaIdAt = 192;          // partition: 256 entries of 16 bits

// Keeps three bits, so a first byte of 0x20 gives 2 (destroy). Values 3 to 7 pass through here and
// are refused by the model's switch.
uint8_t OperationOf(const uint8_t *image) { return static_cast<uint8_t>((image[kOperationByte] >> 4) & 0x7u); }

// Each word is big-endian: HART 33 is bit 1 of word 1, which is the value 0x02 in byte 71 of the
// image.
HartMask MaskOf(const uint8_t *image) {
  HartMask mask{};
  for (int i = 0; i < kHartMaskWords; ++i) mask[i] = LoadBe32(image + kMemberMaskAt + 4 * i);
  return mask;
}

void StoreMask(const HartMask &mask, uint8_t *image) {
  for (int i = 0; i < kHartMaskWords; ++i) StoreBe32(image + kMemberMaskAt + 4 * i, mask[i]);
}

}  // namespace

uint16_t UnpackCapGroup(const uint8_t *image) { return LoadBe16(image + kCapGroupAt); }

// With the default limits the first three words come out as 0x00400008, 0x00100004 and 0x00080000,
// and the other 25 stay zero. The clearing also wipes the group selector that the host sent, so it
// is written again below.
void PackCapability(const ZvaLimits &limits, uint8_t *image) {
  std::memset(image, 0, kNicCapExtBytes);
  uint32_t data[kCapDataWords] = {};
  data[0] = (uint32_t{limits.harts} << 16) | limits.group_budget;
  data[1] = (uint32_t{limits.harts_per_group} << 16) | limits.partitions;
  data[2] = uint32_t{limits.vhcas_per_partition & 0x1FFu} << 16;
  StoreBe16(image + kCapGroupAt, kZvaCapGroup);
  for (size_t i = 0; i < kCapDataWords; ++i) StoreBe32(image + kCapDataAt + 4 * i, data[i]);
}

GroupRequest UnpackGroupRequest(const uint8_t *image) {
  GroupRequest r;
  r.id = LoadBe16(image + kIdAt);
  r.operation = OperationOf(image);
  r.modify_field_select = LoadBe32(image + kModifySelectAt);
  std::copy_n(image + kGroupNameAt, kGroupNameBytes, r.name.begin());
  r.mask = MaskOf(image);
  return r;
}

// The partition id of a held group has no field here, so the reply does not tell such a group from
// a free one. The operation and select fields come back as zero.
void PackGroup(const HartGroup &group, uint8_t *image) {
  std::memset(image, 0, kHartGroupBytes);
  StoreBe16(image + kIdAt, group.id);
  std::copy(group.name.begin(), group.name.end(), image + kGroupNameAt);
  StoreMask(group.mask, image);
}

PartitionRequest UnpackPartitionRequest(const uint8_t *image) {
  PartitionRequest r;
  r.id = LoadBe16(image + kIdAt);
  r.operation = OperationOf(image);
  r.modify_field_select = LoadBe32(image + kModifySelectAt);
  r.max_num_hart_group = LoadBe16(image + kMaxNumHartGroupAt);
  r.num_vhca_id = image[kNumVhcaIdAt];
  r.mask = MaskOf(image);
  for (size_t i = 0; i < kMaxVhcaEntries; ++i) r.vhca_id[i] = LoadBe16(image + kVhcaIdAt + 2 * i);
  return r;
}

void PackPartition(const HartPartition &p, uint8_t *image) {
  std::memset(image, 0, kHartPartitionBytes);
  const size_t count = std::min(p.vhca_ids.size(), kMaxVhcaEntries);
  StoreBe16(image + kIdAt, p.id);
  // The count field is one byte. A seeded partition can hold 256 ids when the limits allow it, and
  // a plain cast would report 0 for it; the cap reports 255.
  image[kNumVhcaIdAt] = static_cast<uint8_t>(std::min<size_t>(count, 255));
  StoreBe16(image + kMaxNumHartGroupAt, p.max_num_hart_group);
  StoreMask(p.mask, image);
  for (size_t i = 0; i < count; ++i) StoreBe16(image + kVhcaIdAt + 2 * i, p.vhca_ids[i]);
}

ZvaFirmware::ZvaFirmware(Device &device, const ZvaLimits &limits)
    : model_(std::make_shared<ZvaModel>(limits)) {
  // The handlers copy this local pointer. Naming model_ inside them would capture `this` instead,
  // and they would dangle once the ZvaFirmware is gone.
  std::shared_ptr<ZvaModel> model = model_;

  device.SetRegisterHandler(
      kRegNicCapExt, kNicCapExtBytes, [model](uint8_t method, std::vector<uint8_t> &payload) {
        // The capabilities are read-only: a SET (or any other method) is not supported.
        if (method != kMethodGet) return uint8_t{kRegMethodNotSupported};
        // Tested before packing, which overwrites the selector. The limits are read on each GET,
        // so a later SetLimits shows in the next answer.
        if (UnpackCapGroup(payload.data()) != kZvaCapGroup) return uint8_t{kRegBadParameter};
        PackCapability(model->limits(), payload.data());
        return uint8_t{kRegOk};
      });

  device.SetRegisterHandler(
      kRegHartGroup, kHartGroupBytes, [model](uint8_t method, std::vector<uint8_t> &payload) {
        // The fields are read at fixed offsets without a size check, so the payload must hold the
        // full register size given at registration.
        GroupRequest request = UnpackGroupRequest(payload.data());
        HartGroup group;
        uint8_t status;
        if (method == kMethodGet) {
          status = model->GetGroup(request.id, &group);
        } else if (method == kMethodSet) {
          status = model->SetGroup(request, &group);
          // A destroy answers with the request as it came.
          if (request.operation == static_cast<uint8_t>(ZvaOperation::kDestroy)) return status;
        } else {
          return uint8_t{kRegMethodNotSupported};
        }
        // On a refusal `group` is still the empty default, so the payload is left as the request
        // came.
        if (status == kRegOk) PackGroup(group, payload.data());
        return status;
      });

  device.SetRegisterHandler(
      kRegHartPartition, kHartPartitionBytes,
      [model](uint8_t method, std::vector<uint8_t> &payload) {
        PartitionRequest request = UnpackPartitionRequest(payload.data());
        HartPartition partition;
        uint8_t status;
        if (method == kMethodGet) {
          status = model->GetPartition(request.id, &partition);
        } else if (method == kMethodSet) {
          status = model->SetPartition(request, &partition);
          // DestroyPartition fills no reply; without this return a successful destroy would pack
          // an empty partition with id 0 over the request.
          if (request.operation == static_cast<uint8_t>(ZvaOperation::kDestroy)) return status;
        } else {
          return uint8_t{kRegMethodNotSupported};
        }
        if (status == kRegOk) PackPartition(partition, payload.data());
        return status;
      });
}

}  // namespace sim
