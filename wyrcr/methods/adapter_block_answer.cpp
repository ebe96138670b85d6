// Whether block transfers through the USB-to-I2C adapters work: asked once per process,
// on the first block transfer of an adapter handle. The Vantor chip never takes them;
// other devices take them unless the second word at 0xF0010 reads all ones. While the
// question is asked the probe itself moves in 128-byte chunks.
#include <string.h>

#include "platform/platform.h"
#include "wyrcr/handle/access_methods.h"

namespace wyrcr_access {
namespace {

constexpr int kUnknown = -1;
constexpr uint32_t kProbeAddress = 0xF0010;
constexpr int kBlockChunk = 128;
constexpr int kWordChunk = 4;

int32_t g_block_access = kUnknown;

void forget_answer() { g_block_access = kUnknown; }

// 0 or 1; kUnknown when the probe read failed, so a later transfer asks again.
int32_t ask(mfile *h) {
  if (is_vantor_device(h)) return 0;
  g_block_access = 1;
  uint8_t words[8] = {};
  int rc = mread_buffer(h, kProbeAddress, words, sizeof words);
  g_block_access = kUnknown;
  if (rc != static_cast<int>(sizeof words)) return kUnknown;
  static const uint8_t kAllOnes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  return memcmp(words + 4, kAllOnes, 4) == 0 ? 0 : 1;
}

}  // namespace

int usb_chunk_size(mfile *h) {
  static const bool registered = (plat_register_cache_reset(forget_answer), true);
  (void)registered;
  if (g_block_access == kUnknown) g_block_access = ask(h);
  return g_block_access == 1 ? kBlockChunk : kWordChunk;
}

}  // namespace wyrcr_access
