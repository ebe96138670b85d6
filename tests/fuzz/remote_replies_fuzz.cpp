// Replies of a remote server are untrusted input: every reader must look only at the
// reply's own text and write only inside the caller's buffer, whatever arrives.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "tests/fuzz/fuzz_guarded.h"
#include "wyrcr/remote/remote_replies.h"

using fuzz_buffers::Guarded;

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

  Guarded block(static_cast<size_t>(length));
  (void)wyrcr_remote::parse_block(text, block.data(), length);
  block.Check();

  Guarded i2c(static_cast<size_t>(length));
  int count = wyrcr_remote::parse_i2c_read(text, i2c.data(), length);
  if (count > length) __builtin_trap();
  i2c.Check();

  Guarded map(128);
  (void)wyrcr_remote::parse_scan(text, map.data());
  map.Check();

  Guarded cable(static_cast<size_t>(length));
  (void)wyrcr_remote::parse_cable_bytes(text, cable.data(), length);
  cable.Check();
  return 0;
}
