// The three Zva registers as register images reach them: what each operation reads, what
// it answers, and that the host's stale fields change nothing.
#include <gtest/gtest.h>

#include <vector>

#include "sim/device.h"
#include "sim/zva_firmware.h"

namespace {

using sim::kMethodGet;
using sim::kMethodSet;

class ZvaRegisters : public ::testing::Test {
 protected:
  sim::Device device;
  // In order: 64 HARTs, a budget of 8, 16 HARTs per group, 4 partitions and 8 VHCAs per partition.
  sim::ZvaFirmware zva{device, sim::ZvaLimits{64, 8, 16, 4, 8}};

  // AccessRegister takes the request in the image and overwrites the same buffer with the reply,
  // so a test that needs the request later keeps a copy.
  uint8_t Access(uint16_t reg, uint8_t method, std::vector<uint8_t> &image) {
    return device.AccessRegister(reg, method, image);
  }
};

std::vector<uint8_t> GroupImage(uint16_t id, uint8_t op, const std::string &name,
                                const sim::HartMask &mask) {
  sim::HartGroup g;
  g.id = id;
  g.name = sim::MakeGroupName(name);
  g.mask = mask;
  std::vector<uint8_t> image(sim::kHartGroupBytes);
  sim::PackGroup(g, image.data());
  // The operation sits in the high four bits of byte 0: 2, destroy, becomes 0x20. It is ORed in
  // after packing so that the packed low bits survive.
  image[0] = static_cast<uint8_t>(image[0] | (op << 4));
  return image;
}

TEST_F(ZvaRegisters, CapabilityAnswersTheLimitsForGroupOneOnly) {
  std::vector<uint8_t> image(sim::kNicCapExtBytes, 0xEE);  // stale bytes everywhere
  image[0] = 0x00;
  image[1] = 0x01;
  ASSERT_EQ(Access(sim::kRegNicCapExt, kMethodGet, image), sim::kRegOk);
  // Five limits as big-endian 16-bit fields from byte 16: 0x0040 is 64, 0x0008 is 8, and so on;
  // the sixth field is 0.
  const std::vector<uint8_t> words(image.begin() + 16, image.begin() + 28);
  EXPECT_EQ(words, (std::vector<uint8_t>{0x00, 0x40, 0x00, 0x08, 0x00, 0x10, 0x00, 0x04,
                                         0x00, 0x08, 0x00, 0x00}));
  EXPECT_EQ(image[2], 0);  // the reply is the device's whole image

  image.assign(sim::kNicCapExtBytes, 0);
  image[1] = 2;
  EXPECT_EQ(Access(sim::kRegNicCapExt, kMethodGet, image), sim::kRegBadParameter);
  // Group 1 again, so the refusal can only come from the method.
  image[1] = 1;
  EXPECT_EQ(Access(sim::kRegNicCapExt, kMethodSet, image), sim::kRegMethodNotSupported);
}

TEST_F(ZvaRegisters, GroupGetReadsOnlyTheId) {
  ASSERT_EQ(zva.model().SeedGroup({3, sim::MakeGroupName("abcd"), sim::MakeHartMask({2, 3})}),
            sim::kRegOk);
  // What a scan sends: the id, with the previous reply's operation, name and mask.
  std::vector<uint8_t> image = GroupImage(3, 2, "stale", sim::MakeHartMask({40}));
  ASSERT_EQ(Access(sim::kRegHartGroup, kMethodGet, image), sim::kRegOk);
  // Equality over the whole image also shows that the operation came back as 0 and HART 40 is
  // gone.
  EXPECT_EQ(image, GroupImage(3, 0, "abcd", sim::MakeHartMask({2, 3})));
  EXPECT_EQ(zva.model().Groups().size(), 1u);  // the stale destroy was not obeyed

  // The name and mask match group 3, but the lookup goes by id and 4 is absent.
  image = GroupImage(4, 0, "abcd", sim::MakeHartMask({2, 3}));
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodGet, image), sim::kRegBadParameter);
}

TEST_F(ZvaRegisters, GroupCreateTakesTheLowestIdAndAnswersTheRecord) {
  ASSERT_EQ(zva.model().SeedGroup({1, sim::MakeGroupName("one"), sim::MakeHartMask({0})}),
            sim::kRegOk);
  // Id 9 is ignored by a create; group 1 exists, so the new group gets 2.
  std::vector<uint8_t> image = GroupImage(9, 0, "new", sim::MakeHartRange(2, 15));
  image[4] = 0xFF;  // stale modify_field_select
  ASSERT_EQ(Access(sim::kRegHartGroup, kMethodSet, image), sim::kRegOk);
  EXPECT_EQ(image, GroupImage(2, 0, "new", sim::MakeHartRange(2, 15)));
  // The mask starts at byte 64, and a HART below 32 is the bit of that number in big-endian word
  // 0, so HARTs 0-7 are in byte 67 and 8-15 in byte 66.
  EXPECT_EQ(image[64 + 2], 0xFF);  // HARTs 8-15 in word 0, most significant byte first
  EXPECT_EQ(image[64 + 3], 0xFC);  // HARTs 2-7
  EXPECT_TRUE(zva.model().Groups().count(2));
}

TEST_F(ZvaRegisters, DestroyReadsOnlyTheIdAndEchoesTheRequest) {
  ASSERT_EQ(zva.model().SeedGroup({5, sim::MakeGroupName("five"), sim::MakeHartMask({7})}),
            sim::kRegOk);
  std::vector<uint8_t> request = GroupImage(5, 2, "other name", sim::MakeHartMask({50}));
  request[200] = 0x5A;  // reserved bytes come back as sent
  std::vector<uint8_t> image = request;
  ASSERT_EQ(Access(sim::kRegHartGroup, kMethodSet, image), sim::kRegOk);
  EXPECT_EQ(image, request);
  EXPECT_TRUE(zva.model().Groups().empty());

  image = request;
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodSet, image), sim::kRegBadParameter);
}

TEST_F(ZvaRegisters, PartitionCreateGetAndDestroy) {
  sim::HartPartition p;
  p.id = 0x33;  // stale: create ignores it
  p.max_num_hart_group = 2;
  p.vhca_ids = {1, 0x0102, 3};
  p.mask = sim::MakeHartRange(16, 23);
  std::vector<uint8_t> image(sim::kHartPartitionBytes);
  sim::PackPartition(p, image.data());
  ASSERT_EQ(Access(sim::kRegHartPartition, kMethodSet, image), sim::kRegOk);
  // The lowest free id replaces the stale 0x33.
  EXPECT_EQ(image[3], 1);       // id
  EXPECT_EQ(image[9], 3);       // num_vhca_id
  EXPECT_EQ(image[11], 2);      // max_num_hart_group
  // The VHCA ids are 16-bit big-endian from byte 192, so entry 1 is at 192 + 2 = 194.
  EXPECT_EQ(image[194], 0x01);  // vhca_id[1]
  EXPECT_EQ(image[195], 0x02);
  EXPECT_EQ(image[64 + 1], 0xFF);  // HARTs 16-23

  std::vector<uint8_t> get(sim::kHartPartitionBytes, 0);
  get[3] = 1;
  get[0] = 0x20;  // stale destroy
  ASSERT_EQ(Access(sim::kRegHartPartition, kMethodGet, get), sim::kRegOk);
  // The GET must return exactly what the create answered, and the destroy bits in its request must
  // do nothing.
  EXPECT_EQ(get, image);

  std::vector<uint8_t> destroy(sim::kHartPartitionBytes, 0);
  destroy[0] = 0x20;
  destroy[3] = 1;
  destroy[9] = 7;  // stale count: not read by a destroy
  std::vector<uint8_t> sent = destroy;
  ASSERT_EQ(Access(sim::kRegHartPartition, kMethodSet, destroy), sim::kRegOk);
  EXPECT_EQ(destroy, sent);
  EXPECT_TRUE(zva.model().Partitions().empty());
}

TEST_F(ZvaRegisters, ShortImagesAndUnknownRegistersAreRefused) {
  std::vector<uint8_t> image(100, 0);
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodGet, image), sim::kRegLengthTooSmall);
  std::vector<uint8_t> other(16, 0);
  EXPECT_EQ(Access(0x9999, kMethodGet, other), sim::kRegNotSupported);
  std::vector<uint8_t> group = GroupImage(1, 0, "x", sim::MakeHartMask({1}));
  // The image has full length and a valid record, which leaves method 3, neither GET nor SET, as
  // the reason.
  EXPECT_EQ(Access(sim::kRegHartGroup, 3, group), sim::kRegMethodNotSupported);
}

TEST_F(ZvaRegisters, InjectedStatusHitsTheKthMatchingAccessAndChangesNothing) {
  // Armed for the second SET of this register: a is the first, the GET is not counted, b is hit
  // and c goes through.
  device.faults().RegisterStatus(sim::kRegHartGroup, kMethodSet, sim::kRegResourceUnavailable,
                                 2);
  std::vector<uint8_t> a = GroupImage(0, 0, "a", sim::MakeHartMask({1}));
  // Id 1 is what the create of a receives as the lowest free id, so this GET finds a group.
  std::vector<uint8_t> get = GroupImage(1, 0, "", {});
  std::vector<uint8_t> b = GroupImage(0, 0, "b", sim::MakeHartMask({2}));
  std::vector<uint8_t> c = GroupImage(0, 0, "c", sim::MakeHartMask({3}));
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodSet, a), sim::kRegOk);
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodGet, get), sim::kRegOk);  // not a SET
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodSet, b), sim::kRegResourceUnavailable);
  EXPECT_EQ(Access(sim::kRegHartGroup, kMethodSet, c), sim::kRegOk);
  EXPECT_EQ(zva.model().Groups().size(), 2u);

  std::vector<uint8_t> statuses;
  for (const auto &e : device.journal().Registers()) statuses.push_back(e.status);
  EXPECT_EQ(statuses, (std::vector<uint8_t>{0, 0, 8, 0}));
  // The journal keeps each request as it was sent.
  auto sets = device.journal().Registers(sim::kRegHartGroup);
  // Registers() filters by register, not by method, so the GET is entry 1 and b's request is entry
  // 2.
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[2].image, GroupImage(0, 0, "b", sim::MakeHartMask({2})));
}

}  // namespace
