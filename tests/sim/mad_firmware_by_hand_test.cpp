// The simulated adapter's MAD firmware driven by hand, MAD by MAD: what it answers and
// which packets it flags.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sim/be_bytes.h"
#include "sim/device.h"
#include "sim/icmd_engine.h"
#include "sim/mad_firmware.h"

namespace mad_firmware_by_hand_test {

using Bytes = std::vector<uint8_t>;
using Kind = sim::MadOutcome::Kind;

constexpr uint8_t kSmp = 0x01;
constexpr uint8_t kVendor = 0x0A;
constexpr uint8_t kGet = 1;
constexpr uint8_t kSet = 2;

// One semaphore SMP (attribute 0xFF53): operation in byte 5, key in bytes 8-11.
struct SemaphoreReply {
  sim::MadOutcome outcome;
  uint8_t max_address;
  uint32_t key;
};

SemaphoreReply Semaphore(sim::MadFirmware &firmware, uint8_t method, uint8_t op, uint32_t key) {
  Bytes data(64, 0);
  data[5] = op;
  sim::StoreBe32(data.data() + 8, key);
  SemaphoreReply reply{firmware.Handle(kSmp, method, 0xFF53, 0, data.data(), data.size()),
                       data[3], sim::LoadBe32(data.data() + 8)};
  return reply;
}

TEST(MadFirmwareByHand, SemaphoreLockAndRelease) {
  sim::Device device;
  sim::MadFirmware firmware(device);
  SemaphoreReply query = Semaphore(firmware, kGet, 0, 0);
  EXPECT_EQ(query.outcome.kind, Kind::kAnswered);
  EXPECT_NE(query.max_address, 0);
  EXPECT_EQ(query.key, 0u);

  const SemaphoreReply lock = Semaphore(firmware, kSet, 1, 0);
  EXPECT_EQ(lock.outcome.kind, Kind::kAnswered);
  ASSERT_NE(lock.key, 0u);
  EXPECT_EQ(Semaphore(firmware, kGet, 0, 0).key, lock.key);

  // Held: a second lock is answered busy, a release with another key is refused and
  // flagged, the holder's release frees it.
  const SemaphoreReply busy = Semaphore(firmware, kSet, 1, 0);
  EXPECT_EQ(busy.outcome.kind, Kind::kMadStatus);
  EXPECT_EQ(busy.outcome.mad_status, sim::kMadStatusBusy);
  EXPECT_EQ(Semaphore(firmware, kSet, 3, lock.key + 1).key, lock.key);
  EXPECT_EQ(Semaphore(firmware, kSet, 3, lock.key).key, 0u);
  EXPECT_EQ(device.ProtocolViolations().size(), 1u);  // the foreign release only
  EXPECT_EQ(firmware.SemaphoreKey(), 0u);
  const SemaphoreReply again = Semaphore(firmware, kSet, 1, 0);
  EXPECT_NE(again.key, 0u);
  EXPECT_NE(again.key, lock.key);

  sim::Device plain;
  sim::MadFirmwareOptions options;
  options.semaphore_max_address = 0;
  sim::MadFirmware without(plain, options);
  EXPECT_EQ(Semaphore(without, kGet, 0, 0).max_address, 0);
  EXPECT_EQ(Semaphore(without, kSet, 1, 0).outcome.kind, Kind::kMadStatus);
}

// The lock is the adapter's ICMD semaphore: held by the lock, free after the release, and
// a lock while another party holds the ICMD semaphore is answered busy.
TEST(MadFirmwareByHand, SemaphoreLockHoldsTheIcmdSemaphore) {
  sim::Device device;
  sim::MadFirmware firmware(device);
  const SemaphoreReply lock = Semaphore(firmware, kSet, 1, 0);
  ASSERT_NE(lock.key, 0u);
  EXPECT_TRUE(device.icmd().CrSemaphoreHeld());
  Semaphore(firmware, kSet, 3, lock.key);
  EXPECT_FALSE(device.icmd().CrSemaphoreHeld());
  EXPECT_TRUE(device.ProtocolViolations().empty());

  device.icmd().HoldSemaphores(0x777, sim::kForever);
  const SemaphoreReply busy = Semaphore(firmware, kSet, 1, 0);
  EXPECT_EQ(busy.outcome.kind, Kind::kMadStatus);
  EXPECT_EQ(busy.outcome.mad_status, sim::kMadStatusBusy);
  EXPECT_EQ(firmware.SemaphoreKey(), 0u);
}

// Every CR-space packet whose announced count does not fit its payload is flagged; what
// fits is served.
TEST(MadFirmwareByHand, CrSpaceFitCheck) {
  struct Case {
    uint8_t mgmt_class;
    size_t payload;
    uint32_t modifier;
    bool flagged;
  };
  const Case cases[] = {
      {kSmp, 64, 0x000E0100, false},      // 14 dwords
      {kSmp, 64, 0x000F0100, true},       // 15 dwords
      {kSmp, 64, 0x00840000, false},      // 4 records
      {kSmp, 64, 0x00850000, true},       // 5 records
      {kSmp, 64, 0x008E0000, true},       // 14 records
      {kVendor, 232, 0x00380100, false},  // 56 dwords
      {kVendor, 232, 0x00390100, true},
      {kVendor, 232, 0x00920000, false},  // 18 records
      {kVendor, 232, 0x00930000, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.modifier);
    sim::Device device;
    sim::MadFirmware firmware(device);
    Bytes payload(c.payload, 0);
    for (size_t at = 8; at + 12 <= payload.size(); at += 12) {
      sim::StoreBe32(payload.data() + at, 0x1000000);
    }
    const sim::MadOutcome outcome = firmware.Handle(
        c.mgmt_class, kGet, c.mgmt_class == kSmp ? 0xFF50 : 0x50, c.modifier, payload.data(),
        payload.size());
    EXPECT_EQ(outcome.kind, Kind::kAnswered);
    EXPECT_EQ(device.ProtocolViolations().size(), c.flagged ? 1u : 0u);
  }
}

TEST(MadFirmwareByHand, NodeAttributesAndInjections) {
  sim::Device device;
  sim::MadFirmwareOptions options;
  options.node_type = sim::kNodeTypeSwitch;
  options.enhanced_port0 = true;
  options.lid = 0x1234;
  sim::MadFirmware firmware(device, options);
  Bytes data(64, 0xFF);
  ASSERT_EQ(firmware.Handle(kSmp, kGet, 0x11, 0, data.data(), 64).kind, Kind::kAnswered);
  EXPECT_EQ(data[2], sim::kNodeTypeSwitch);
  EXPECT_EQ(sim::LoadBe32(data.data() + 20), 0x0002c903u);
  ASSERT_EQ(firmware.Handle(kSmp, kGet, 0x15, 0, data.data(), 64).kind, Kind::kAnswered);
  EXPECT_EQ(sim::LoadBe16(data.data() + 16), 0x1234);
  ASSERT_EQ(firmware.Handle(kSmp, kGet, 0x12, 0, data.data(), 64).kind, Kind::kAnswered);
  EXPECT_EQ(data[16], 0x08);

  Bytes info(232, 0);
  ASSERT_EQ(firmware.Handle(kVendor, kGet, 0x17, 0, info.data(), 232).kind, Kind::kAnswered);
  EXPECT_EQ(sim::LoadBe32(info.data() + 136), (1u << 20) | (1u << 25));

  // The second General Info is not answered, the first reset is answered with a status;
  // neither is executed.
  device.faults().Mad(sim::MadKind::kVendor, 0x17, sim::MadFault{}, 2);
  device.faults().Mad(sim::MadKind::kVendor, 0x12, sim::MadFault{true, 0x0008});
  EXPECT_EQ(firmware.Handle(kVendor, kGet, 0x17, 0, info.data(), 232).kind, Kind::kAnswered);
  EXPECT_EQ(firmware.Handle(kVendor, kGet, 0x17, 0, info.data(), 232).kind, Kind::kNoAnswer);
  const sim::MadOutcome reset = firmware.Handle(kVendor, kSet, 0x12, 30, info.data(), 232);
  EXPECT_EQ(reset.kind, Kind::kMadStatus);
  EXPECT_EQ(reset.mad_status, 0x0008);
  EXPECT_TRUE(firmware.Resets().empty());
  EXPECT_EQ(firmware.Handle(kVendor, kSet, 0x12, 30, info.data(), 232).kind, Kind::kAnswered);
  EXPECT_EQ(firmware.Resets(), (std::vector<uint32_t>{30}));
  // The SMP of the same attribute is another MAD: SwitchInfo is still answered.
  EXPECT_EQ(firmware.Handle(kSmp, kGet, 0x12, 0, data.data(), 64).kind, Kind::kAnswered);
}

// A vendor register SET in blocks reaches the register once, with the whole image.
TEST(MadFirmwareByHand, RegisterBlocksGatherASet) {
  sim::Device device;
  std::vector<Bytes> seen;
  device.SetRegisterHandler(0x9100, 300, [&](uint8_t method, Bytes &payload) {
    if (method == sim::kMethodSet) seen.push_back(payload);
    return uint8_t{sim::kRegOk};
  });
  sim::MadFirmware firmware(device);
  Bytes image(300);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  for (uint16_t block = 0; block < 2; ++block) {
    Bytes payload(232, 0);
    sim::StoreBe16(payload.data() + 8, block);
    const size_t count = block == 0 ? 220 : 80;
    std::copy_n(image.begin() + 220 * block, count, payload.begin() + 12);
    EXPECT_EQ(firmware.Handle(kVendor, kSet, 0x51, 0x9100, payload.data(), 232).kind,
              Kind::kAnswered);
    EXPECT_EQ(seen.size(), block == 0 ? 0u : 1u);
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], image);
  // A later block without its block 0 is flagged and refused.
  Bytes stray(232, 0);
  sim::StoreBe16(stray.data() + 8, 1);
  EXPECT_EQ(firmware.Handle(kVendor, kSet, 0x51, 0x9100, stray.data(), 232).kind,
            Kind::kMadStatus);
  EXPECT_EQ(device.ProtocolViolations().size(), 1u);
}

}  // namespace mad_firmware_by_hand_test
