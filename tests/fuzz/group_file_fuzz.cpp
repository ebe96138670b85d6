// The group file is untrusted input: any bytes must be read, tokenised and walked without
// reading or writing outside the file's buffers, and an accepted file must give at most 15
// groups with zero-terminated names of at most 15 characters and HARTs the device has.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tool/group_file.h"
#include "tool/utility_functions.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  reset_hart_tool_state();
  // The first byte sets the limits and the slots partitions hold, so that the budget checks
  // are reached too.
  const uint8_t knobs = data[0];
  max_num_zva_hart = static_cast<uint16_t>(knobs & 0x80 ? 1024 : 64);
  max_num_zva_hart_group = static_cast<uint16_t>(4 + (knobs & 0x1F));
  max_num_zva_hart_per_group = static_cast<uint16_t>(knobs & 0x40 ? 1024 : 16);
  const int existing = (knobs >> 5) & 0x3;
  if (existing) global_member_mask[0] = 0x80000000u;  // a partition holds HART 31

  FILE *stream = fmemopen(const_cast<uint8_t *>(data + 1), size - 1, "r");
  if (!stream) return 0;
  hart_group_file *file = hart_group_file_load(stream);
  fclose(stream);
  if (!file) return 0;

  hart_group_file_groups groups;
  memset(&groups, 0xA5, sizeof groups);
  int result = hart_group_file_walk(file, existing, &groups);
  hart_group_file_free(file);
  if (result != 0) return 0;

  if (groups.count < 0 || groups.count > HART_GROUP_FILE_MAX_GROUPS) __builtin_trap();
  if (existing + groups.count > max_num_zva_hart_group) __builtin_trap();
  uint32_t seen[HART_MASK_WORDS] = {};
  for (int k = 0; k < groups.count; ++k) {
    const hart_group_file_entry &entry = groups.groups[k];
    if (memchr(entry.name, 0, sizeof entry.name) == nullptr) __builtin_trap();
    if (check_validity_of_hart_member_mask(entry.member_mask, 1) != 0) __builtin_trap();
    for (int w = 0; w < HART_MASK_WORDS; ++w) {
      if (seen[w] & entry.member_mask[w]) __builtin_trap();  // groups never share a HART
      seen[w] |= entry.member_mask[w];
    }
  }
  return 0;
}
