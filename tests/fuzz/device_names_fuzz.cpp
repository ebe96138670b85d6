// Device names are untrusted input: the classifier and the recognisers must accept any
// text without reading or writing outside their buffers, and a name shown escaped holds
// nothing a terminal takes as a command whatever its bytes, while printable UTF-8 is shown
// unchanged.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "kiv_core/kiv_core_utils/PrintableText.h"
#include "tests/fuzz/fuzz_printable.h"
#include "wyrcr/wyrcr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string name(reinterpret_cast<const char *>(data), size);
  const char *text = name.c_str();  // stops at the first NUL, like any C caller

  (void)get_device_flags(text);
  uint32_t domain, bus, device, function;
  (void)is_bdf(text, &domain, &bus, &device, &function);

  char out[WYRCR_DEV_NAME_LEN + 1];
  out[WYRCR_DEV_NAME_LEN] = 'G';
  if (is_ib_dev(text, out) && strlen(out) >= WYRCR_DEV_NAME_LEN) __builtin_trap();
  if (is_net_dev(text, out) && strlen(out) >= WYRCR_DEV_NAME_LEN) __builtin_trap();
  if (out[WYRCR_DEV_NAME_LEN] != 'G') __builtin_trap();
  (void)endswith(text, "_pciconf0");

  // Every byte is shown, as itself or as its four-character escape, and the whole fits the
  // bound the escaping promises.
  constexpr size_t kHead = 64;
  const size_t head = size < kHead ? size : kHead;
  char shown[4 * kHead + 1];
  const size_t need = escape_unprintable(reinterpret_cast<const char *>(data), head, shown, sizeof shown);
  if (need < head || need > 4 * head || strlen(shown) != need) __builtin_trap();
  if (fuzz_printable::HoldsControl(shown, need)) __builtin_trap();

  // Printable UTF-8 is shown as it is, byte for byte, and the escaping's own test accepts it.
  const std::string printable = fuzz_printable::PrintableUtf8(data, size);
  if (!text_is_printable(printable.data(), printable.size())) __builtin_trap();
  std::string unchanged(printable.size() + 1, '\0');
  if (escape_unprintable(printable.data(), printable.size(), unchanged.data(), unchanged.size()) != printable.size() ||
      unchanged.compare(0, printable.size(), printable) != 0 || unchanged[printable.size()] != '\0')
    __builtin_trap();
  return 0;
}
