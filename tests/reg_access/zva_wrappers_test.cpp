// The Zva register wrappers against the simulated adapter, through the real frame and ICMD:
// every payload that goes out and comes back is compared byte for byte with the image of
// the firmware's state; and one table over the wrappers (register id, image size, methods).
#include <string.h>

#include <functional>
#include <vector>

#include "reg_access/reg_access.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/icmd_fixture.h"

namespace zva_wrappers_test {

using icmd_test::IcmdRoadTest;
using sim::JournalEntry;

// Drives the register wrappers through a handle to a simulated adapter and checks both directions
// by turning structures into byte vectors. One set of helpers packs the wrappers' structures, the
// other packs the simulator's own groups and partitions, so the two sides can be compared
// directly. The fixture opens a device before each test, and the tests then share its handle, its
// model and its journal. The journal matters because a successful call writes the reply over the
// caller's structure; what was sent must be packed beforehand and compared with the journal entry.
template <typename T, void (*Pack)(const T *, uint8_t *), uint32_t (*Size)()>
std::vector<uint8_t> Image(const T &reg) {
  // Zero-filled so that bytes Pack leaves alone compare the same from run to run.
  std::vector<uint8_t> image(Size(), 0);
  Pack(&reg, image.data());
  return image;
}

std::vector<uint8_t> GroupImage(const reg_access_hca_nic_zva_hart_group_reg_ext &reg) {
  return Image<reg_access_hca_nic_zva_hart_group_reg_ext, reg_access_hca_nic_zva_hart_group_reg_ext_pack,
               reg_access_hca_nic_zva_hart_group_reg_ext_size>(reg);
}
std::vector<uint8_t> PartitionImage(const reg_access_hca_nic_zva_hart_partition_reg_ext &reg) {
  return Image<reg_access_hca_nic_zva_hart_partition_reg_ext, reg_access_hca_nic_zva_hart_partition_reg_ext_pack,
               reg_access_hca_nic_zva_hart_partition_reg_ext_size>(reg);
}

std::vector<uint8_t> FirmwareGroup(const sim::HartGroup &group) {
  std::vector<uint8_t> image(sim::kHartGroupBytes);
  sim::PackGroup(group, image.data());
  return image;
}
std::vector<uint8_t> FirmwarePartition(const sim::HartPartition &partition) {
  std::vector<uint8_t> image(sim::kHartPartitionBytes);
  sim::PackPartition(partition, image.data());
  return image;
}

// Every road to the ICMD interface: gateway, mapped CR space, configuration cycles.
class ZvaWrappersTest : public IcmdRoadTest {
 protected:
  void SetUp() override {
    IcmdRoadTest::SetUp();
    sim::AdapterOptions options;
    options.limits = sim::ZvaLimits{128, 6, 20, 3, 5};
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use the
    // handle without checking it.
    ASSERT_NE(Open(GetParam(), options), nullptr);
  }
  sim::ZvaModel &zva() { return adapter_->zva(); }
  // ASSERT macros cannot be used in a function that returns a value. An empty journal is therefore
  // recorded as a failure and answered with a blank entry, because back() on an empty vector is
  // undefined.
  JournalEntry LastRegister() {
    const auto registers = device().journal().Registers();
    EXPECT_FALSE(registers.empty());
    return registers.empty() ? JournalEntry{JournalEntry::Kind::kRegister} : registers.back();
  }
};

TEST_P(ZvaWrappersTest, CapabilityGetAndRefusedSet) {
  reg_access_hca_nic_cap_ext_reg_ext cap{};
  // The structure is request and reply in one, so the group is chosen before the GET.
  cap.cap_group = sim::kZvaCapGroup;
  ASSERT_EQ(reg_access_nic_cap_ext(handle_, REG_ACCESS_METHOD_GET, &cap), ME_OK);
  std::vector<uint8_t> expected(sim::kNicCapExtBytes);
  sim::PackCapability(zva().limits(), expected.data());
  // The extra parentheses keep the preprocessor from splitting the macro argument at the commas of
  // the template list.
  EXPECT_EQ((Image<reg_access_hca_nic_cap_ext_reg_ext, reg_access_hca_nic_cap_ext_reg_ext_pack,
                   reg_access_hca_nic_cap_ext_reg_ext_size>(cap)),
            expected);
  // The first two limits set in SetUp share this word, 128 in the high half and 6 in the low half:
  // 0x00800006.
  EXPECT_EQ(cap.cap_data[0], (128u << 16) | 6u);

  // The capabilities are read-only: the device refuses a SET and the structure keeps what
  // went out.
  const reg_access_hca_nic_cap_ext_reg_ext before = cap;
  EXPECT_EQ(reg_access_nic_cap_ext(handle_, REG_ACCESS_METHOD_SET, &cap), ME_REG_ACCESS_METHOD_NOT_SUPP);
  // The journal entry proves that the SET reached the device. A method refused by the wrapper
  // itself gives ME_REG_ACCESS_BAD_METHOD and sends nothing.
  EXPECT_EQ(LastRegister().method, REG_ACCESS_METHOD_SET);
  EXPECT_EQ(memcmp(&before, &cap, sizeof cap), 0);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(ZvaWrappersTest, HartGroupSetCreatesAndGetReadsBack) {
  reg_access_hca_nic_zva_hart_group_reg_ext request{};
  request.operation = static_cast<uint8_t>(sim::ZvaOperation::kCreate);
  const sim::GroupName name = sim::MakeGroupName("workers");
  // Four name bytes go into each word, the first in the top byte: "work" becomes 0x776F726B.
  // Widening to uint32_t before the shift keeps a byte of 0x80 or more out of the sign bit of an
  // int.
  for (int i = 0; i < 4; ++i)
    request.hart_group_name[i] = (uint32_t{name[4 * i]} << 24) | (uint32_t{name[4 * i + 1]} << 16) |
                                 (uint32_t{name[4 * i + 2]} << 8) | name[4 * i + 3];
  request.member_mask[0] = 0x0000FFF0;  // HARTs 4..15
  // Packed before the call, since the SET fills its argument with the reply, including the new
  // group id.
  const std::vector<uint8_t> sent = GroupImage(request);

  reg_access_hca_nic_zva_hart_group_reg_ext reply = request;
  ASSERT_EQ(reg_access_nic_zva_hart_group(handle_, REG_ACCESS_METHOD_SET, &reply), ME_OK);
  EXPECT_EQ(LastRegister().image, sent);
  // Fatal on failure, because the next line dereferences begin().
  ASSERT_EQ(zva().Groups().size(), 1u);
  const sim::HartGroup &created = zva().Groups().begin()->second;
  EXPECT_EQ(created.name, name);
  EXPECT_EQ(reply.hart_group_id, created.id);
  EXPECT_EQ(GroupImage(reply), FirmwareGroup(created));

  reg_access_hca_nic_zva_hart_group_reg_ext read{};
  // Just the id is filled in, so the name and mask compared below must come from the firmware.
  read.hart_group_id = created.id;
  ASSERT_EQ(reg_access_nic_zva_hart_group(handle_, REG_ACCESS_METHOD_GET, &read), ME_OK);
  EXPECT_EQ(GroupImage(read), FirmwareGroup(created));

  // A refusal leaves the firmware as it was.
  reg_access_hca_nic_zva_hart_group_reg_ext clash = request;
  // The same create a second time, with a name and HARTs that the first group already holds.
  EXPECT_EQ(reg_access_nic_zva_hart_group(handle_, REG_ACCESS_METHOD_SET, &clash), ME_REG_ACCESS_BAD_PARAM);
  EXPECT_EQ(zva().Groups().size(), 1u);
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

TEST_P(ZvaWrappersTest, HartPartitionGetAndSet) {
  sim::HartPartition seeded;
  seeded.id = 1;
  seeded.max_num_hart_group = 2;
  seeded.vhca_ids = {3, 9};
  seeded.mask = sim::MakeHartRange(32, 47);
  // Seeding the model directly lets the GET be checked without relying on the SET wrapper.
  ASSERT_EQ(zva().SeedPartition(seeded), sim::kRegOk);

  reg_access_hca_nic_zva_hart_partition_reg_ext read{};
  read.hart_partition_id = 1;
  ASSERT_EQ(reg_access_nic_zva_hart_partition(handle_, REG_ACCESS_METHOD_GET, &read), ME_OK);
  EXPECT_EQ(PartitionImage(read), FirmwarePartition(zva().Partitions().at(1)));
  // Comparing images would miss an unpack and a pack that misplace a field in the same way, so two
  // fields are also read directly.
  EXPECT_EQ(read.num_vhca_id, 2);
  EXPECT_EQ(read.vhca_id[1], 9);

  reg_access_hca_nic_zva_hart_partition_reg_ext request{};
  request.operation = static_cast<uint8_t>(sim::ZvaOperation::kCreate);
  request.max_num_hart_group = 1;
  request.num_vhca_id = 1;
  request.vhca_id[0] = 4;
  // Each mask word covers 32 HARTs, lowest bit first: word 3 starts at 3 * 32 = 96, and its low
  // eight bits reach 103.
  request.member_mask[3] = 0x000000FF;  // HARTs 96..103
  const std::vector<uint8_t> sent = PartitionImage(request);
  ASSERT_EQ(reg_access_nic_zva_hart_partition(handle_, REG_ACCESS_METHOD_SET, &request), ME_OK);
  EXPECT_EQ(LastRegister().image, sent);
  ASSERT_EQ(zva().Partitions().size(), 2u);
  // The request left the id at 0; the model assigned 2, as the seeded partition holds 1.
  EXPECT_EQ(request.hart_partition_id, 2);
  EXPECT_EQ(PartitionImage(request), FirmwarePartition(zva().Partitions().at(2)));
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

// One row per wrapper: its register, its image, the methods it accepts and the payload that
// travels for a zero-filled structure (the image, but for members that size it from a field).
struct WrapperRow {
  const char *name;
  uint16_t reg_id;
  uint32_t image_bytes;
  // False means that the wrapper must refuse the method itself, with no register entry in the
  // journal. The rows below all accept both.
  bool get, set;
  uint32_t payload_bytes;
  std::function<int(mfile *, int)> call;
};

// Hides the structure type behind one signature, so that different wrappers fit in one table. The
// structure is built anew on each call, so a GET's reply cannot leak into the SET that follows.
template <typename T, int (*Wrapper)(mfile *, int, T *)>
std::function<int(mfile *, int)> Call() {
  return [](mfile *h, int method) {
    T reg{};
    return Wrapper(h, method, &reg);
  };
}

TEST_P(ZvaWrappersTest, WrapperTable) {
  const WrapperRow rows[] = {
      {"nic_cap_ext", 0xC011, 128, true, true, 128,
       Call<reg_access_hca_nic_cap_ext_reg_ext, reg_access_nic_cap_ext>()},
      {"nic_zva_hart_group", 0xC012, 256, true, true, 256,
       Call<reg_access_hca_nic_zva_hart_group_reg_ext, reg_access_nic_zva_hart_group>()},
      {"nic_zva_perf", 0xC013, 64, true, true, 64, Call<reg_access_hca_nic_zva_perf_reg_ext, reg_access_nic_zva_perf>()},
      {"nic_zva_perf_ctrl", 0xC014, 64, true, true, 64,
       Call<reg_access_hca_nic_zva_perf_ctrl_reg_ext, reg_access_nic_zva_perf_ctrl>()},
      {"nic_zva_hart_partition", 0xC015, 768, true, true, 768,
       Call<reg_access_hca_nic_zva_hart_partition_reg_ext, reg_access_nic_zva_hart_partition>()},
  };
  for (const WrapperRow &row : rows) {
    SCOPED_TRACE(row.name);
    device().journal().Clear();
    // None of these values is GET or SET, and the refusal must come before any command is issued.
    for (int method : {0, 3, -1}) EXPECT_EQ(row.call(handle_, method), ME_REG_ACCESS_BAD_METHOD);
    EXPECT_TRUE(device().journal().Commands().empty());

    for (int method : {REG_ACCESS_METHOD_GET, REG_ACCESS_METHOD_SET}) {
      SCOPED_TRACE(method);
      const bool accepted = method == REG_ACCESS_METHOD_GET ? row.get : row.set;
      // The journal is not cleared between the two methods, so the new entry is found by counting
      // from here.
      const size_t before = device().journal().Registers().size();
      const int rc = row.call(handle_, method);
      const auto registers = device().journal().Registers();
      if (!accepted) {
        EXPECT_EQ(rc, ME_REG_ACCESS_BAD_METHOD);
        EXPECT_EQ(registers.size(), before);
        continue;
      }
      // Success is not required: the device may refuse a zero-filled structure or the method, as
      // it does a SET of the capabilities. What counts is that the wrapper let the call through.
      EXPECT_NE(rc, ME_REG_ACCESS_BAD_METHOD);
      // Exactly one register access per call; being fatal, it also guards the back() calls below.
      ASSERT_EQ(registers.size(), before + 1);
      EXPECT_EQ(registers.back().reg_id, row.reg_id);
      EXPECT_EQ(registers.back().method, method);
      EXPECT_EQ(registers.back().image.size(), row.payload_bytes);
      EXPECT_LE(row.payload_bytes, row.image_bytes);
    }
  }
  // A null structure is refused before anything is sent.
  device().journal().Clear();
  EXPECT_EQ(reg_access_nic_cap_ext(handle_, REG_ACCESS_METHOD_GET, nullptr), ME_BAD_PARAMS);
  EXPECT_TRUE(device().journal().Commands().empty());
  ExpectSemaphoresFree();
}

ICMD_INSTANTIATE_ROADS(ZvaWrappersTest);

}  // namespace zva_wrappers_test
