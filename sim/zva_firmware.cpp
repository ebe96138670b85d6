#include "sim/zva_firmware.h"

#include <algorithm>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"

namespace sim {

namespace {

constexpr size_t kCapDataOffset = 16;
constexpr size_t kNameOffset = 16;
constexpr size_t kMaskOffset = 64;
constexpr size_t kVhcaOffset = 192;

uint8_t UnpackOperation(const uint8_t *image) { return (image[0] >> 4) & 7u; }

HartMask UnpackMask(const uint8_t *image) {
  HartMask m{};
  for (int i = 0; i < kHartMaskWords; ++i) m[i] = LoadBe32(image + kMaskOffset + 4 * i);
  return m;
}

void PackMask(const HartMask &m, uint8_t *image) {
  for (int i = 0; i < kHartMaskWords; ++i) StoreBe32(image + kMaskOffset + 4 * i, m[i]);
}

}  // namespace

uint16_t UnpackCapGroup(const uint8_t *image) { return LoadBe16(image); }

void PackCapability(const ZvaLimits &limits, uint8_t *image) {
  std::memset(image, 0, kNicCapExtBytes);
  StoreBe16(image, kZvaCapGroup);
  StoreBe32(image + kCapDataOffset, (uint32_t{limits.harts} << 16) | limits.group_budget);
  StoreBe32(image + kCapDataOffset + 4,
            (uint32_t{limits.harts_per_group} << 16) | limits.partitions);
  StoreBe32(image + kCapDataOffset + 8, uint32_t{limits.vhcas_per_partition & 0x1FFu} << 16);
}

GroupRequest UnpackGroupRequest(const uint8_t *image) {
  GroupRequest r;
  r.id = LoadBe16(image + 2);
  r.operation = UnpackOperation(image);
  r.modify_field_select = LoadBe32(image + 4);
  std::memcpy(r.name.data(), image + kNameOffset, kGroupNameBytes);
  r.mask = UnpackMask(image);
  return r;
}

void PackGroup(const HartGroup &group, uint8_t *image) {
  std::memset(image, 0, kHartGroupBytes);
  StoreBe16(image + 2, group.id);
  std::memcpy(image + kNameOffset, group.name.data(), kGroupNameBytes);
  PackMask(group.mask, image);
}

PartitionRequest UnpackPartitionRequest(const uint8_t *image) {
  PartitionRequest r;
  r.id = LoadBe16(image + 2);
  r.operation = UnpackOperation(image);
  r.modify_field_select = LoadBe32(image + 4);
  r.num_vhca_id = image[9];
  r.max_num_hart_group = LoadBe16(image + 10);
  r.mask = UnpackMask(image);
  for (size_t i = 0; i < kMaxVhcaEntries; ++i) r.vhca_id[i] = LoadBe16(image + kVhcaOffset + 2 * i);
  return r;
}

void PackPartition(const HartPartition &p, uint8_t *image) {
  std::memset(image, 0, kHartPartitionBytes);
  StoreBe16(image + 2, p.id);
  size_t count = std::min(p.vhca_ids.size(), kMaxVhcaEntries);
  image[9] = static_cast<uint8_t>(std::min<size_t>(count, 255));
  StoreBe16(image + 10, p.max_num_hart_group);
  PackMask(p.mask, image);
  for (size_t i = 0; i < count; ++i) StoreBe16(image + kVhcaOffset + 2 * i, p.vhca_ids[i]);
}

ZvaFirmware::ZvaFirmware(Device &device, const ZvaLimits &limits)
    : model_(std::make_shared<ZvaModel>(limits)) {
  std::shared_ptr<ZvaModel> model = model_;

  device.SetRegisterHandler(
      kRegNicCapExt, kNicCapExtBytes, [model](uint8_t method, std::vector<uint8_t> &payload) {
        // The capabilities are read-only: a SET (or any other method) is not supported.
        if (method != kMethodGet) return uint8_t{kRegMethodNotSupported};
        if (UnpackCapGroup(payload.data()) != kZvaCapGroup) return uint8_t{kRegBadParameter};
        PackCapability(model->limits(), payload.data());
        return uint8_t{kRegOk};
      });

  device.SetRegisterHandler(
      kRegHartGroup, kHartGroupBytes, [model](uint8_t method, std::vector<uint8_t> &payload) {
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
          if (request.operation == static_cast<uint8_t>(ZvaOperation::kDestroy)) return status;
        } else {
          return uint8_t{kRegMethodNotSupported};
        }
        if (status == kRegOk) PackPartition(partition, payload.data());
        return status;
      });
}

}  // namespace sim
