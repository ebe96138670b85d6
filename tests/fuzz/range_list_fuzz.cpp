// Range lists are untrusted input: any text must leave the mask within its words, set no
// number at or above the limit, and leave the caller's text as it was.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "tool/utility_functions.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  // The refusals are printed; keep the fuzzer's output readable.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the mask: HARTs (32 words), VHCA ids (2048 words) or a tiny one.
  static const int kWords[] = {HART_MASK_WORDS, VHCA_MASK_WORDS, 1};
  const int words = kWords[data[0] % 3];
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  const std::string original = text.c_str();

  std::vector<uint32_t> mask(static_cast<size_t>(words) + 2, 0);
  (void)validate_range_str_given(text.c_str());
  int result = parse_member_mask(text.c_str(), mask.data() + 1, words);
  if (mask.front() != 0 || mask.back() != 0) __builtin_trap();
  if (original != text.c_str()) __builtin_trap();
  if (result != 0 && result != -1) __builtin_trap();
  return 0;
}
