#include "sim/zva_firmware.h"

#include <algorithm>
#include <cstring>

#include "sim/be_bytes.h"
#include "sim/device.h"
#include "tools_layouts/reg_access_hca_layouts.h"

namespace sim {

namespace {

// The name travels as four words of the layout; the model keeps the 16 image bytes.
void NameToWords(const GroupName &name, uint32_t *words) {
  for (size_t i = 0; i < kGroupNameBytes / 4; ++i) words[i] = LoadBe32(name.data() + 4 * i);
}

GroupName NameFromWords(const uint32_t *words) {
  GroupName name{};
  for (size_t i = 0; i < kGroupNameBytes / 4; ++i) StoreBe32(name.data() + 4 * i, words[i]);
  return name;
}

}  // namespace

uint16_t UnpackCapGroup(const uint8_t *image) {
  reg_access_hca_nic_cap_ext_reg_ext cap{};
  reg_access_hca_nic_cap_ext_reg_ext_unpack(&cap, image);
  return cap.cap_group;
}

void PackCapability(const ZvaLimits &limits, uint8_t *image) {
  reg_access_hca_nic_cap_ext_reg_ext cap{};
  cap.cap_group = kZvaCapGroup;
  cap.cap_data[0] = (uint32_t{limits.harts} << 16) | limits.group_budget;
  cap.cap_data[1] = (uint32_t{limits.harts_per_group} << 16) | limits.partitions;
  cap.cap_data[2] = uint32_t{limits.vhcas_per_partition & 0x1FFu} << 16;
  std::memset(image, 0, kNicCapExtBytes);
  reg_access_hca_nic_cap_ext_reg_ext_pack(&cap, image);
}

GroupRequest UnpackGroupRequest(const uint8_t *image) {
  reg_access_hca_nic_zva_hart_group_reg_ext reg{};
  reg_access_hca_nic_zva_hart_group_reg_ext_unpack(&reg, image);
  GroupRequest r;
  r.id = reg.hart_group_id;
  r.operation = reg.operation;
  r.modify_field_select = reg.modify_field_select;
  r.name = NameFromWords(reg.hart_group_name);
  std::copy(std::begin(reg.member_mask), std::end(reg.member_mask), r.mask.begin());
  return r;
}

void PackGroup(const HartGroup &group, uint8_t *image) {
  reg_access_hca_nic_zva_hart_group_reg_ext reg{};
  reg.hart_group_id = group.id;
  NameToWords(group.name, reg.hart_group_name);
  std::copy(group.mask.begin(), group.mask.end(), std::begin(reg.member_mask));
  std::memset(image, 0, kHartGroupBytes);
  reg_access_hca_nic_zva_hart_group_reg_ext_pack(&reg, image);
}

PartitionRequest UnpackPartitionRequest(const uint8_t *image) {
  reg_access_hca_nic_zva_hart_partition_reg_ext reg{};
  reg_access_hca_nic_zva_hart_partition_reg_ext_unpack(&reg, image);
  PartitionRequest r;
  r.id = reg.hart_partition_id;
  r.operation = reg.operation;
  r.modify_field_select = reg.modify_field_select;
  r.num_vhca_id = reg.num_vhca_id;
  r.max_num_hart_group = reg.max_num_hart_group;
  std::copy(std::begin(reg.member_mask), std::end(reg.member_mask), r.mask.begin());
  std::copy(std::begin(reg.vhca_id), std::end(reg.vhca_id), r.vhca_id.begin());
  return r;
}

void PackPartition(const HartPartition &p, uint8_t *image) {
  reg_access_hca_nic_zva_hart_partition_reg_ext reg{};
  const size_t count = std::min(p.vhca_ids.size(), kMaxVhcaEntries);
  reg.hart_partition_id = p.id;
  reg.max_num_hart_group = p.max_num_hart_group;
  reg.num_vhca_id = static_cast<uint8_t>(std::min<size_t>(count, 255));
  std::copy(p.mask.begin(), p.mask.end(), std::begin(reg.member_mask));
  std::copy_n(p.vhca_ids.begin(), count, std::begin(reg.vhca_id));
  std::memset(image, 0, kHartPartitionBytes);
  reg_access_hca_nic_zva_hart_partition_reg_ext_pack(&reg, image);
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
