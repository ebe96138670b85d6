// Device names are untrusted input: the classifier and the recognisers must accept any
// text without reading or writing outside their buffers.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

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
  return 0;
}
