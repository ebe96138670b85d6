// Capability limits, their printout and the checks of a HART mask against them and against
// the HARTs that existing groups and partitions hold.
#include "tool/utility_functions.h"

#include <stdio.h>
#include <string.h>

#include "platform/platform.h"
#include "reg_access/reg_access.h"
#include "tool/device_handle.h"
#include "tool/listing_line.h"
#include "wyrcr/wyrcr.h"

// All zero until store_nic_cap_limits runs, and zero again after reset_hart_tool_state; with a
// zero HART limit, check_validity_of_hart_member_mask refuses any mask that has a bit set.
uint16_t max_num_zva_hart;
uint16_t max_num_zva_hart_group;
uint16_t max_num_zva_hart_per_group;
uint16_t max_num_zva_hart_partition;
uint16_t max_num_partition_vhca_id;

// HART n is bit n % 32 of word n / 32, as set_member_mask sets it: HART 37 is bit 5 of word 1.
uint32_t given_member_mask[HART_MASK_WORDS];
uint32_t global_member_mask[HART_MASK_WORDS];
uint32_t given_vhca_bit_mask[VHCA_MASK_WORDS];
uint32_t global_vhca_bit_mask[VHCA_MASK_WORDS];

namespace {

// Highest valid HART number is 1023: the mask has 32 words.
constexpr int kHartMaskBits = HART_MASK_WORDS * 32;

// The constructor hands the reset to the platform while static objects are initialised, so no
// caller has to register it.
struct StateResetRegistration {
  StateResetRegistration() { plat_register_cache_reset(reset_hart_tool_state); }
};
const StateResetRegistration register_state_reset;

}  // namespace

// The first four limits are 16-bit halves of two words: cap_data[0] of 0x04000010 gives 1024 HARTs
// and 16 groups.
extern "C" void store_nic_cap_limits(const uint32_t *cap_data) {
  max_num_zva_hart = static_cast<uint16_t>(cap_data[0] >> 16);
  max_num_zva_hart_group = static_cast<uint16_t>(cap_data[0] & 0xFFFF);
  max_num_zva_hart_per_group = static_cast<uint16_t>(cap_data[1] >> 16);
  max_num_zva_hart_partition = static_cast<uint16_t>(cap_data[1] & 0xFFFF);
  // Nine bits of the upper half are kept, so the value is at most 511 whatever the bits above them
  // hold.
  max_num_partition_vhca_id = static_cast<uint16_t>((cap_data[2] >> 16) & 0x1FF);
}

extern "C" int extract_nic_cap_ext_reg(const char *device, int mode) {
  mfile *handle = open_device(device, nullptr);
  if (!handle) return -1;
  reg_access_hca_nic_cap_ext_reg_ext cap;
  memset(&cap, 0, sizeof cap);
  cap.cap_group = NIC_CAP_GROUP_ZVA;
  int status = reg_access_nic_cap_ext(handle, REG_ACCESS_METHOD_GET, &cap);
  if (status != 0) printf("Failed to access register with code: %x\n", static_cast<unsigned>(status));
  // Closed before the status decides the return, so a failed read releases the handle too; limits
  // stored earlier then stay as they were.
  close_device(handle, device);
  if (status != 0) return -1;
  store_nic_cap_limits(cap.cap_data);
  print_nic_cap_ext_reg(mode);
  return 0;
}

extern "C" void print_nic_cap_ext_reg(int mode) {
  switch (mode) {
    case 1:
      printf("Max number of ZVA HARTs available to use: %d\n", max_num_zva_hart);
      break;
    case 2:
      printf("Max number of ZVA HART groups: %d\n", max_num_zva_hart_group);
      printf("Max number of ZVA HARTs in one ZVA HART group: %d\n", max_num_zva_hart_per_group);
      printf("Max ZVA HART number available to use: %d\n", max_num_zva_hart);
      printf("Max HART group name length is %d chars\n", HART_GROUP_NAME_MAX_CHARS);
      break;
    case 3:
      printf("Max number of ZVA HART partitions: %d\n", max_num_zva_hart_partition);
      printf("Max number of VHCAs associated with a single partition: %d\n",
             max_num_partition_vhca_id);
      printf("Max number of ZVA HART groups: %d\n", max_num_zva_hart_group);
      puts("Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
           "available to create");
      print_nic_cap_ext_reg(1);
      break;
    default:
      break;
  }
}

extern "C" int count_mask_members(const uint32_t *mask, int words) {
  int count = 0;
  for (int w = 0; w < words; ++w) count += __builtin_popcount(mask[w]);
  return count;
}

// Compares with global_member_mask, which must already hold the HARTs in use: with 2-3 taken
// (0xC), a request for 3-4 (0x18) shares 0x8 and is refused.
extern "C" int hart_object_members_overlap(const uint32_t *mask) {
  for (int w = 0; w < HART_MASK_WORDS; ++w) {
    if (mask[w] & global_member_mask[w]) {
      puts("There is an overlap of HARTs between the mask given and another existing HART "
           "object (group/partition)");
      return -1;
    }
  }
  return 0;
}

namespace {

// True when mask has a bit for a HART number `first_invalid` or above.
bool has_hart_at_or_above(const uint32_t *mask, int first_invalid) {
  // A limit of 1024 or more makes every bit of the mask valid; without this return, word would
  // index past its end.
  if (first_invalid >= kHartMaskBits) return false;
  int word = first_invalid / 32;
  // For a limit of 40, word is 1 and this is 0xFF: HART 39 (bit 7) passes and HART 40 (bit 8) is
  // caught. A multiple of 32 gives 0, so the whole word is invalid.
  uint32_t low_bits_valid = (1u << (first_invalid % 32)) - 1u;
  if (mask[word] & ~low_bits_valid) return true;
  for (int w = word + 1; w < HART_MASK_WORDS; ++w) {
    if (mask[w]) return true;
  }
  return false;
}

}  // namespace

// HARTs are numbered from 0, so a HART equal to the limit is refused, while a count equal to the
// per-group limit passes.
extern "C" int check_validity_of_hart_member_mask(const uint32_t *mask, int per_group) {
  if (has_hart_at_or_above(mask, max_num_zva_hart)) {
    puts("Error: A HART in the range exceeds the Max ZVA HART number available");
    print_nic_cap_ext_reg(1);
    return -1;
  }
  if (per_group && count_mask_members(mask, HART_MASK_WORDS) > max_num_zva_hart_per_group) {
    puts("Error: Sum of requested HARTs exceeds the Max number of HARTs per HART GROUP");
    print_nic_cap_ext_reg(2);
    return -1;
  }
  return 0;
}

extern "C" void print_member_harts(const uint32_t *member_mask) {
  int last_word = max_num_zva_hart / 32;
  // A limit of 1024 gives word 32, one past the mask, so it is brought back to 31.
  if (last_word > HART_MASK_WORDS - 1) last_word = HART_MASK_WORDS - 1;
  bool first = true;
  for (int w = 0; w <= last_word; ++w) {
    for (int bit = 0; bit < 32; ++bit) {
      if (!(member_mask[w] & (1u << bit))) continue;
      // The comma goes before each number but the first: words 0x5 and 0x1 print as 0,2,32. No
      // newline follows, so the caller ends the line.
      printf(first ? "%ld" : ",%ld", static_cast<long>(w) * 32 + bit);
      first = false;
    }
  }
}

// Once this has run, the limits must be read again before a mask is checked against them.
extern "C" void reset_hart_tool_state(void) {
  forget_listing_line();
  max_num_zva_hart = 0;
  max_num_zva_hart_group = 0;
  max_num_zva_hart_per_group = 0;
  max_num_zva_hart_partition = 0;
  max_num_partition_vhca_id = 0;
  memset(given_member_mask, 0, sizeof given_member_mask);
  memset(global_member_mask, 0, sizeof global_member_mask);
  memset(given_vhca_bit_mask, 0, sizeof given_vhca_bit_mask);
  memset(global_vhca_bit_mask, 0, sizeof global_vhca_bit_mask);
}
