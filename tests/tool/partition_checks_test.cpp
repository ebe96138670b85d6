// VHCA-id checks of a new partition that need nothing from the device.
#include <string.h>

#include "tests/tool/tool_test_support.h"
#include "tool/partition_logic.h"

namespace {

using tool_test::Printed;

// The tests fill the global masks and call the checks directly, with limits from SetLimits where a
// check needs them. The output array and the count hold sentinels beforehand, which lets a test
// tell a value the check wrote from one it left alone.
class PartitionChecksTest : public tool_test::ToolTest {
 protected:
  // The list with a guard entry after the register's 256.
  uint16_t list_[HART_PARTITION_VHCA_ENTRIES + 1];
  uint8_t count_ = 0xEE;

  void SetUp() override {
    ToolTest::SetUp();
    for (auto &entry : list_) entry = 0xBEEF;
  }
  // Neither list_ nor count_ is reset here, so a test that calls this twice has to put a sentinel
  // back itself before it can check for an untouched count.
  int List(std::string *printed) {
    int result = 0;
    *printed = Printed([&] { result = list_vhca_ids_of_mask(given_vhca_bit_mask, list_, &count_); });
    return result;
  }
};

TEST_F(PartitionChecksTest, IdsGoInAscendingOrderWithTheirCount) {
  SetLimits(64, 8, 8, 2, 16);
  ASSERT_EQ(parse_member_mask("5,1-3", given_vhca_bit_mask, VHCA_MASK_WORDS), 0);
  std::string printed;
  EXPECT_EQ(List(&printed), 0);
  EXPECT_EQ(printed, "");
  EXPECT_EQ(count_, 4);
  // The mask holds bits 1, 2, 3 and 5, so the order in which the ids were typed is already gone.
  // Reading five entries for a count of 4 shows that the entry after the last id keeps its fill.
  EXPECT_EQ(std::vector<uint16_t>(list_, list_ + 5), std::vector<uint16_t>({1, 2, 3, 5, 0xBEEF}));
}

TEST_F(PartitionChecksTest, OneIdMoreThanTheDeviceAllowsWritesNothing) {
  SetLimits(64, 8, 8, 2, 3);
  ASSERT_EQ(parse_member_mask("1-4", given_vhca_bit_mask, VHCA_MASK_WORDS), 0);
  std::string printed;
  EXPECT_EQ(List(&printed), -1);
  EXPECT_EQ(printed,
            "Error: Sum of requested VHCAs for the Partition exceeds the Max number of possible "
            "VHCAs that can be associated with a single HART Partition\n"
            "Max number of ZVA HART partitions: 2\n"
            "Max number of VHCAs associated with a single partition: 3\n"
            "Max number of ZVA HART groups: 8\n"
            "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
            "available to create\n"
            "Max number of ZVA HARTs available to use: 64\n");
  EXPECT_EQ(count_, 0xEE);
  EXPECT_EQ(list_[0], 0xBEEF);
}

TEST_F(PartitionChecksTest, DeviceAllowingMoreThanTheRegisterHoldsRefusesEveryList) {
  // The limit of 257 is one more than the register's 256 entries. The single id given would fit,
  // so it is the limit itself that causes the refusal.
  SetLimits(64, 8, 8, 2, 257);
  ASSERT_EQ(parse_member_mask("1", given_vhca_bit_mask, VHCA_MASK_WORDS), 0);
  std::string printed;
  EXPECT_EQ(List(&printed), -1);
  EXPECT_EQ(printed,
            "Fatal error - the maximal possible number of VHCAs associated with a Partition, "
            "exceeds register's memory capacity\n");
}

TEST_F(PartitionChecksTest, CountMustFitItsEightBitField) {
  SetLimits(64, 8, 8, 2, 256);
  ASSERT_EQ(parse_member_mask("0-254", given_vhca_bit_mask, VHCA_MASK_WORDS), 0);
  std::string printed;
  EXPECT_EQ(List(&printed), 0);
  EXPECT_EQ(count_, 255);
  EXPECT_EQ(list_[254], 254);
  EXPECT_EQ(list_[255], 0xBEEF);

  // The limit of 256 admits this many ids, so the check against the device passes and the separate
  // one against 255 has to refuse.
  set_member_mask(1000, -1, given_vhca_bit_mask);  // 256 ids: a count of 0 on the wire
  count_ = 0xEE;
  EXPECT_EQ(List(&printed), -1);
  EXPECT_EQ(printed, "Too many VHCA IDs given: 256, a partition can hold at most 255\n");
  EXPECT_EQ(count_, 0xEE);
}

TEST_F(PartitionChecksTest, VhcaOverlapWithExistingPartitions) {
  // 65535 is the highest 16-bit id, so a comparison that stopped before the last mask word would
  // miss the clash. Id 7 stays set for the second call, but only 65535 is in both masks.
  set_member_mask(65535, -1, global_vhca_bit_mask);
  set_member_mask(7, -1, given_vhca_bit_mask);
  EXPECT_EQ(Printed([] { EXPECT_EQ(partitions_vhcas_overlap(), 0); }), "");
  set_member_mask(65535, -1, given_vhca_bit_mask);
  EXPECT_EQ(Printed([] { EXPECT_EQ(partitions_vhcas_overlap(), -1); }),
            "There is an overlap of VHCA IDs between the VHCA IDs given and another existing "
            "HART partition. A VHCA's ID can belong at most to a single partition\n");
}

}  // namespace
