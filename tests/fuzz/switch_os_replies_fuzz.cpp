// The switch operating system's register-access and configuration-space libraries answer
// with results, register images, word counts and configuration words: whatever they
// answer, the switch-OS device and the register path above it write only inside the
// caller's buffer, hand no stray byte to the library, and turn every refusal into a code;
// a start of the libraries that fails fails the device's construction.
// The libraries are the forwarding stand-ins, which the product loads by their own names.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>

#include "kiv_core/device/tarnvale_os/TarnvaleOSDevice.h"
#include "tests/fuzz/fuzz_reply_stream.h"
#include "tests/fuzz/fuzz_standins.h"
#include "tests/fuzz/fuzz_tree.h"
#include "tests/fuzz/fuzz_word_handle.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

fuzz_reply::Stream g_replies;
bool g_building = false;  // the device's construction: both libraries start

TarnvaleOSDevice &Device() {
  static TarnvaleOSDevice *device = [] {
    fuzz_tree::Write("/var/log/kiv/.keep", "");
    g_building = true;
    std::string name = "pexosw-3";
    auto *made = new TarnvaleOSDevice(name, COMMUNICATION_TYPE_SWITCH_OS);
    g_building = false;
    return made;
  }();
  return *device;
}

}  // namespace

extern "C" int fuzz_standin_result(fuzz_standin_call) { return g_building ? 0 : g_replies.Result(); }

extern "C" int fuzz_hollin_access_reg_raw(ku_raw_reg *reg, hollin_reg_meta *meta, unsigned int count, unsigned int,
                                          void *handler, void *context) {
  // The request the product builds: one record, no handler, the padding zeroed.
  hollin_reg_meta expected;
  memset(&expected, 0, sizeof expected);
  expected.access_cmd = meta->access_cmd;
  expected.dev_id = 3;
  if (count != 1 || handler || context || memcmp(&expected, meta, sizeof expected) != 0) __builtin_trap();
  const int result = g_replies.Result();
  g_replies.Take(reg->buff, reg->size);
  return result;
}

extern "C" int fuzz_hollin_access_reg_max_size(unsigned char, unsigned int *words) {
  const int result = g_replies.Result();
  *words = g_replies.Word();
  return result;
}

extern "C" int fuzz_hollin_cr_access(unsigned char, unsigned int, unsigned int *buffer, unsigned int length,
                                     int write) {
  const int result = g_replies.Result();
  if (!write) g_replies.Take(buffer, length);
  return result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TarnvaleOSDevice &device = Device();
  if (size < 2) return 0;
  // Byte 0 picks the operation, byte 1 the size in words; the rest are the libraries'
  // answers in the order they are asked.
  const uint8_t op = (data[0] & 0x7F) % 5;
  const int method = data[0] & 0x80 ? REG_ACCESS_METHOD_SET : REG_ACCESS_METHOD_GET;
  const uint32_t bytes = 4u * data[1];
  fuzz_words::WordHandle &words = fuzz_words::WordHandle::Instance();
  mfile *h = words.Fresh(nullptr, 0);
  h->device = static_cast<kiv_core::Device *>(&device);
  h->dev_flags = MDEVS_SWITCH_OS;
  g_replies.Reset(data + 2, size - 2);

  switch (op) {
    case 0: {
      fuzz_buffers::Guarded image(bytes, 0x3c);
      int status = -1;
      (void)maccess_reg(h, 0x4002, method, image.data(), bytes, bytes, bytes, &status);
      image.Check();
      break;
    }
    case 1: {
      const uint32_t limit = mget_max_reg_size(h, method);
      if (limit % 4 != 0 || limit > 0x7FFFFFFCu) __builtin_trap();
      break;
    }
    case 2: {
      fuzz_buffers::Guarded block(bytes, 0x3c);
      (void)mread4_block(h, 0x1000, reinterpret_cast<uint32_t *>(block.data()), static_cast<int>(bytes));
      block.Check();
      uint32_t word = 0;
      (void)mread4(h, 0xF0014, &word);
      break;
    }
    case 3: {
      fuzz_buffers::Guarded block(bytes, 0x3c);
      (void)mwrite4_block(h, 0x1000, reinterpret_cast<uint32_t *>(block.data()), static_cast<int>(bytes));
      block.Check();
      break;
    }
    default: {
      // A device of its own, whose libraries' start answers from the input: a refused
      // start fails the construction with an exception and leaves nothing loaded.
      std::string name = "pexosw-" + std::to_string(data[1]);
      try {
        TarnvaleOSDevice started(name, COMMUNICATION_TYPE_SWITCH_OS);
      } catch (const std::exception &) {
      }
      break;
    }
  }
  h->device = nullptr;
  return 0;
}
