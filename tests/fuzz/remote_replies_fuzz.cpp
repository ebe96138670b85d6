// Replies of a remote server are untrusted input: every reader must look only at the
// reply's own text and write only inside the caller's buffer, whatever arrives.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "wyrcr/remote_replies.h"

namespace {

// A buffer of `length` bytes with guard bytes behind it that must stay untouched.
struct Guarded {
  explicit Guarded(int length) : bytes(static_cast<size_t>(length) + kGuard, 0xa5), length(length) {}
  uint8_t *data() { return bytes.data(); }
  void Check() const {
    for (size_t i = static_cast<size_t>(length); i < bytes.size(); ++i)
      if (bytes[i] != 0xa5) __builtin_trap();
  }
  static constexpr size_t kGuard = 8;
  std::vector<uint8_t> bytes;
  int length;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the caller's length; the rest is the reply, cut at its first NUL
  // as the client's reader leaves it.
  const int length = data[0] % 70;
  std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
  const char *text = reply.c_str();

  int major = 0, minor = 0;
  wyrcr_remote::parse_version(text, &major, &minor);
  (void)wyrcr_remote::version_fraction(text);
  (void)wyrcr_remote::parse_flag(text);
  uint32_t word = 0;
  (void)wyrcr_remote::parse_word(text, &word);

  Guarded block(length);
  (void)wyrcr_remote::parse_block(text, block.data(), length);
  block.Check();

  Guarded i2c(length);
  int count = wyrcr_remote::parse_i2c_read(text, i2c.data(), length);
  if (count > length) __builtin_trap();
  i2c.Check();

  uint8_t map[128 + Guarded::kGuard];
  memset(map, 0xa5, sizeof map);
  (void)wyrcr_remote::parse_scan(text, map);
  for (size_t i = 128; i < sizeof map; ++i)
    if (map[i] != 0xa5) __builtin_trap();

  Guarded cable(length);
  (void)wyrcr_remote::parse_cable_bytes(text, cable.data(), length);
  cable.Check();
  return 0;
}
