// Checks of a new partition's VHCA ids that need nothing from the device.
#include <stdio.h>

#include "tool/partition_logic.h"
#include "tool/utility_functions.h"

// Works on masks in which bit b of word w stands for VHCA id w * 32 + b. The overlap check depends
// on a partition scan having filled global_vhca_bit_mask beforehand; the listing turns a mask into
// the id array and count that the partition register carries.
extern "C" int partitions_vhcas_overlap(void) {
  for (int w = 0; w < VHCA_MASK_WORDS; ++w) {
    // A common bit is a common id: 0x6 & 0x4 in word 1 leaves bit 2, id 34.
    if (given_vhca_bit_mask[w] & global_vhca_bit_mask[w]) {
      puts("There is an overlap of VHCA IDs between the VHCA IDs given and another existing "
           "HART partition. A VHCA's ID can belong at most to a single partition");
      return -1;
    }
  }
  return 0;
}

extern "C" int list_vhca_ids_of_mask(const uint32_t *mask, uint16_t *vhca_id,
                                     uint8_t *num_vhca_id) {
  if (max_num_partition_vhca_id > HART_PARTITION_VHCA_ENTRIES) {
    puts("Fatal error - the maximal possible number of VHCAs associated with a Partition, "
         "exceeds register's memory capacity");
    return -1;
  }
  // Counting before writing lets a refusal leave the caller's list and count untouched.
  int count = count_mask_members(mask, VHCA_MASK_WORDS);
  if (count > max_num_partition_vhca_id) {
    puts("Error: Sum of requested VHCAs for the Partition exceeds the Max number of possible "
         "VHCAs that can be associated with a single HART Partition");
    print_nic_cap_ext_reg(3);
    return -1;
  }
  // 256 ids fit the list but not its 8-bit count, which would say 0.
  if (count > HART_PARTITION_MAX_VHCA_IDS) {
    printf("Too many VHCA IDs given: %d, a partition can hold at most 255\n", count);
    return -1;
  }
  int k = 0;
  for (int w = 0; w < VHCA_MASK_WORDS; ++w) {
    for (int bit = 0; bit < 32; ++bit) {
      // Word 2, bit 5 gives id 69; low words and bits come first, so the list ascends.
      if (mask[w] & (1u << bit)) vhca_id[k++] = static_cast<uint16_t>(w * 32 + bit);
    }
  }
  *num_vhca_id = static_cast<uint8_t>(count);
  return 0;
}

extern "C" int check_validity_of_vhca_bit_mask(
    const uint32_t *mask, reg_access_hca_nic_zva_hart_partition_reg_ext *partition) {
  return list_vhca_ids_of_mask(mask, partition->vhca_id, &partition->num_vhca_id);
}
