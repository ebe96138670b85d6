// Capability limits: storing them from the register words, their printout, and the checks
// of a HART mask against them and against the HARTs existing objects hold.
#include "tests/tool/tool_test_support.h"
#include "tool/utility_functions.h"

namespace {

using tool_test::Printed;

class CapabilityLimitsTest : public tool_test::ToolTest {};

TEST_F(CapabilityLimitsTest, LimitsComeFromTheFirstThreeCapabilityWords) {
  // 64 HARTs, 8 HART objects; 16 HARTs per group, 2 partitions; the VHCA field is 9 bits wide,
  // so the bits around it are not part of it.
  const uint32_t cap_data[3] = {0x00400008, 0x00100002, 0xFEFF1234};
  store_nic_cap_limits(cap_data);
  EXPECT_EQ(max_num_zva_hart, 64);
  EXPECT_EQ(max_num_zva_hart_group, 8);
  EXPECT_EQ(max_num_zva_hart_per_group, 16);
  EXPECT_EQ(max_num_zva_hart_partition, 2);
  // The upper half of the third word is 0xFEFF; its low 9 bits, 0xFEFF & 0x1FF, give 0xFF. Taking
  // the full half would give 65279.
  EXPECT_EQ(max_num_partition_vhca_id, 0xFF);
}

TEST_F(CapabilityLimitsTest, PrintoutPerMode) {
  // Five different values, so that a line printed with the wrong limit shows up: HARTs, groups,
  // HARTs per group, partitions and VHCAs, in that order.
  SetLimits(128, 10, 16, 4, 32);
  const std::string harts = "Max number of ZVA HARTs available to use: 128\n";
  EXPECT_EQ(Printed([] { print_nic_cap_ext_reg(1); }), harts);
  EXPECT_EQ(Printed([] { print_nic_cap_ext_reg(2); }),
            "Max number of ZVA HART groups: 10\n"
            "Max number of ZVA HARTs in one ZVA HART group: 16\n"
            "Max ZVA HART number available to use: 128\n"
            "Max HART group name length is 15 chars\n");
  EXPECT_EQ(Printed([] { print_nic_cap_ext_reg(3); }),
            "Max number of ZVA HART partitions: 4\n"
            "Max number of VHCAs associated with a single partition: 32\n"
            "Max number of ZVA HART groups: 10\n"
            "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
            "available to create\n" +
                harts);
  // Modes outside 1 to 3 print nothing; a caller that wants the limits stored without output
  // passes 0.
  EXPECT_EQ(Printed([] { print_nic_cap_ext_reg(0); }), "");
  EXPECT_EQ(Printed([] { print_nic_cap_ext_reg(4); }), "");
  EXPECT_EQ(Printed([] { print_nic_cap_ext_reg(-1); }), "");
}

TEST_F(CapabilityLimitsTest, HartNumbersMustLieBelowTheDevicesHartCount) {
  const std::string refused =
      "Error: A HART in the range exceeds the Max ZVA HART number available\n"
      "Max number of ZVA HARTs available to use: ";
  // The limit is a count, so the highest usable HART is one below it. With 100 the border lies
  // inside a mask word (100 = 3 * 32 + 4), with 96 on a word's edge, and 2000 exceeds the 1024
  // HARTs a mask can hold. With 0 even HART 0 is refused.
  struct {
    uint16_t harts;
    int hart;
    int result;
  } cases[] = {
      {100, 99, 0},
      {100, 100, -1},
      {100, 1023, -1},
      {96, 95, 0},
      {96, 96, -1},
      {1024, 1023, 0},
      {2000, 1023, 0},
      {0, 0, -1},
      {1, 0, 0},
      {1, 1, -1},
  };
  for (const auto &c : cases) {
    // Allowing 1024 HARTs per group keeps the size check out of the way: a mask with one HART can
    // then fail only by its number.
    SetLimits(c.harts, 8, 1024);
    uint32_t mask[HART_MASK_WORDS] = {};
    set_member_mask(c.hart, -1, mask);
    int result = 0;
    std::string printed = Printed([&] { result = check_validity_of_hart_member_mask(mask, 1); });
    EXPECT_EQ(result, c.result) << "HARTs " << c.harts << ", HART " << c.hart;
    EXPECT_EQ(printed, c.result ? refused + std::to_string(c.harts) + "\n" : "");
  }
}

TEST_F(CapabilityLimitsTest, HartsPerGroupCountOnlyForGroups) {
  SetLimits(64, 8, 4);
  uint32_t four[HART_MASK_WORDS] = {};
  uint32_t five[HART_MASK_WORDS] = {};
  ASSERT_EQ(parse_member_mask("0-3", four, HART_MASK_WORDS), 0);
  ASSERT_EQ(parse_member_mask("0-4", five, HART_MASK_WORDS), 0);

  // Exactly the limit is accepted. The second argument turns the per-group limit on, so the same
  // five HARTs pass with 0 and fail with 1.
  EXPECT_EQ(check_validity_of_hart_member_mask(four, 1), 0);
  EXPECT_EQ(check_validity_of_hart_member_mask(five, 0), 0);
  int result = 0;
  std::string printed = Printed([&] { result = check_validity_of_hart_member_mask(five, 1); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed,
            "Error: Sum of requested HARTs exceeds the Max number of HARTs per HART GROUP\n"
            "Max number of ZVA HART groups: 8\n"
            "Max number of ZVA HARTs in one ZVA HART group: 4\n"
            "Max ZVA HART number available to use: 64\n"
            "Max HART group name length is 15 chars\n");
}

TEST_F(CapabilityLimitsTest, OverlapWithHartsOfExistingObjects) {
  global_member_mask[1] = 1u << 5;  // HART 37 is held
  uint32_t mask[HART_MASK_WORDS] = {};
  // These HARTs share word 1 with the held one and lie on both sides of it, so the check has to
  // compare bits, not words.
  ASSERT_EQ(parse_member_mask("32-36,38-40", mask, HART_MASK_WORDS), 0);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(hart_object_members_overlap(mask), 0); }), "");
  set_member_mask(37, -1, mask);
  EXPECT_EQ(Printed([&] { EXPECT_EQ(hart_object_members_overlap(mask), -1); }),
            "There is an overlap of HARTs between the mask given and another existing HART "
            "object (group/partition)\n");
}

TEST_F(CapabilityLimitsTest, MemberListingCoversTheWordsUpToTheHartCount) {
  uint32_t mask[HART_MASK_WORDS] = {};
  ASSERT_EQ(parse_member_mask("0,31,32,63,64,96,1023", mask, HART_MASK_WORDS), 0);
  SetLimits(64, 8, 64);  // words 0 to 2
  // The last word listed is 64 / 32 = 2, and words are listed whole: 64 in word 2 appears, 96 in
  // word 3 does not.
  EXPECT_EQ(Printed([&] { print_member_harts(mask); }), "0,31,32,63,64");
  SetLimits(1024, 8, 64);  // every word, never beyond the 32nd
  EXPECT_EQ(Printed([&] { print_member_harts(mask); }), "0,31,32,63,64,96,1023");
  SetLimits(0, 8, 64);
  // 0 / 32 is 0, so the first word is still listed.
  EXPECT_EQ(Printed([&] { print_member_harts(mask); }), "0,31");
  uint32_t empty[HART_MASK_WORDS] = {};
  EXPECT_EQ(Printed([&] { print_member_harts(empty); }), "");
}

TEST_F(CapabilityLimitsTest, PlatformCacheResetClearsLimitsAndMasks) {
  SetLimits(64, 8, 4, 2, 16);
  given_member_mask[3] = 1;
  // At 32 bits a word, index 2047 covers ids 65504 to 65535, so the reset has to reach the end of
  // the mask.
  global_vhca_bit_mask[2047] = 1;
  plat_test::ResetCaches();
  EXPECT_EQ(max_num_zva_hart, 0);
  EXPECT_EQ(max_num_partition_vhca_id, 0);
  EXPECT_EQ(given_member_mask[3], 0u);
  EXPECT_EQ(global_vhca_bit_mask[2047], 0u);
}

}  // namespace
