// The Zva firmware of the simulated adapter: the capability register (0xC011, 128 bytes),
// the HART-group register (0xC012, 256 bytes) and the HART-partition register (0xC015,
// 768 bytes), served from a ZvaModel. This file is the thin edge between register images
// (read and written at their byte offsets, independently of the client's layouts) and the
// model; the rules live in the model.
//
//   sim::ZvaFirmware zva(device, sim::ZvaLimits{.harts = 64, .group_budget = 8});
//   zva.model().SeedGroup(...);
#ifndef BRENMOOR_SIM_ZVA_FIRMWARE_H
#define BRENMOOR_SIM_ZVA_FIRMWARE_H

#include <cstdint>
#include <memory>

#include "sim/zva_model.h"

namespace sim {

class Device;

constexpr uint16_t kRegNicCapExt = 0xC011;
constexpr uint16_t kRegHartGroup = 0xC012;
constexpr uint16_t kRegHartPartition = 0xC015;
constexpr size_t kNicCapExtBytes = 128;
constexpr size_t kHartGroupBytes = 256;
constexpr size_t kHartPartitionBytes = 768;
constexpr uint16_t kZvaCapGroup = 1;

// Register images (big-endian, as the register TLV carries them).
uint16_t UnpackCapGroup(const uint8_t *image);
void PackCapability(const ZvaLimits &limits, uint8_t *image);  // the whole 128 bytes
GroupRequest UnpackGroupRequest(const uint8_t *image);
void PackGroup(const HartGroup &group, uint8_t *image);  // the whole 256 bytes
PartitionRequest UnpackPartitionRequest(const uint8_t *image);
void PackPartition(const HartPartition &partition, uint8_t *image);  // the whole 768 bytes

class ZvaFirmware {
 public:
  // Installs the three register handlers in `device`. The model stays alive as long as the
  // device holds the handlers, even if this object goes first.
  ZvaFirmware(Device &device, const ZvaLimits &limits = {});

  ZvaModel &model() { return *model_; }

 private:
  std::shared_ptr<ZvaModel> model_;
};

}  // namespace sim

#endif
