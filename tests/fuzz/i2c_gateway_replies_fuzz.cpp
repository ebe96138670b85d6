// The I2C master and SMBus gateways and the PCIe-to-I2C engine read their status, data and
// lock words from the adapter, and a gearbox behind a switch answers in the MDDT wrapper
// its register-access plug-in fills: whatever comes back, a transfer ends (the polls are
// bounded, a dead device fails them) and writes only into the caller's buffer.
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "tests/fuzz/fuzz_standins.h"
#include "tests/fuzz/fuzz_word_handle.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_i2c.h"
#include "wyrcr/wyrcr_pcie2i2c.h"
#include "wyrcr/wyrcr_plugins.h"

#ifndef BRENMOOR_FUZZ_MDDT_STANDIN
#error "the MDDT stand-in's path is set by the build"
#endif

namespace {

// The wrapper the plug-in answers with, served from the input.
const uint8_t *g_wrapper_reply = nullptr;
size_t g_wrapper_reply_size = 0;
int g_mddt_result = 0;

// A register-access plug-in context whose MDDT slot is the stand-in's.
wyrcr_dl_ctx &PluginContext() {
  static wyrcr_dl_ctx *context = [] {
    void *library = dlopen(BRENMOOR_FUZZ_MDDT_STANDIN, RTLD_NOW);
    if (!library) abort();
    auto *made = new wyrcr_dl_ctx{};
    made->dl_handle = library;
    made->entry = WYRCR_PLUGIN_REG_ACCESS;
    // Slot k lies at slots[k - 1], as the plug-in loader puts it.
    wyrcr_dl_function &slot = made->slots[WYRCR_PLUGIN_SLOT_REG_ACCESS_MDDT - 1];
    slot = reinterpret_cast<wyrcr_dl_function>(dlsym(library, "reg_access_mddt"));
    if (!slot) abort();
    return made;
  }();
  return *context;
}

void Gearbox(mfile *h, const uint8_t *data, size_t size) {
  h->dl_ctx = &PluginContext();
  h->gearbox.is_gearbox_device = 1;
  h->gearbox.gearbox_path = GEARBOX_PATH_BEHIND_SWITCH;
  h->gearbox.gearbox_index = 1;
  h->gearbox.gearbox_lane = 2;
  g_wrapper_reply = data;
  g_wrapper_reply_size = size;
  // The road these inputs are meant to feed: a handler that is not found reads nothing.
  if (!create_mddt_handler(h)) __builtin_trap();
}

}  // namespace

extern "C" int fuzz_reg_access_mddt(mfile *, int, uint8_t *wrapper) {
  memcpy(wrapper, g_wrapper_reply, std::min<size_t>(g_wrapper_reply_size, MDDT_WRAPPER_SIZE));
  return g_mddt_result;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_words::WordHandle &words = fuzz_words::WordHandle::Instance();
  if (size < 4) return 0;
  // Byte 0 picks the road and whether it writes, byte 1 the length, byte 2 the address
  // width and the secondary, byte 3 the SMBus and lock choices; the rest are the words the
  // adapter answers (or the gearbox's wrapper).
  const uint8_t road = data[0] % 5;
  const bool write = data[0] & 0x80;
  const int length = data[1] % (WYRCR_I2C_BLOCK_MAX + 1);
  mfile *h = words.Fresh(data + 4, size - 4);
  h->i2c_addr_type = data[2] % 4;
  h->i2c_secondary = static_cast<uint8_t>(data[2] >> 1);
  h->use_smbus = data[3] & 1;
  h->local_device = data[3] & 2 ? 1 : 0;
  fuzz_buffers::Guarded buffer(static_cast<size_t>(std::max(length, 4)), 0x3c);

  switch (road) {
    case 0:
      // The gateway the handle uses, byte by byte or by SMBus transactions.
      (void)wyrcr_i2c_gateway_block(h, write, 0x1234, buffer.data(), length);
      break;
    case 1:
      (void)mset_i2c_addr_width(h, static_cast<uint8_t>(data[2] % 3 == 2 ? 4 : data[2] % 3));
      (void)pcie2i2c_block(h, write, 0x1234, buffer.data(), length);
      break;
    case 2:
      // The gateways' single transactions, whose widths the caller picks.
      if (h->use_smbus) {
        (void)smbus_primary_read(h, buffer.data(), 0x40, 1 + data[1] % 4);
      } else if (write) {
        (void)i2c_primary_write_cr(h, 0x11223344, 0x40, 1 << (data[1] % 3));
      } else {
        (void)i2c_primary_read(h, buffer.data(), 0x40, 1 + data[1] % 4);
      }
      break;
    case 3: {
      Gearbox(h, data + 4, size - 4);
      g_mddt_result = data[3] >> 4;
      const uint32_t reg_size = 4u * (data[1] % 65);
      fuzz_buffers::Guarded payload(reg_size, 0x3c);
      int status = -1;
      (void)create_mddt_wrapper_for_prm_payload(h, 0x4002, write ? 2 : 1, payload.data(), reg_size, reg_size,
                                                reg_size, &status);
      payload.Check();
      if (h->gearbox.gearbox_path != GEARBOX_PATH_BEHIND_SWITCH) __builtin_trap();
      break;
    }
    default: {
      Gearbox(h, data + 4, size - 4);
      const uint32_t count = data[1] % (MDDT_MAX_CR_DATA / 4 + 1);
      fuzz_buffers::Guarded words_out(4 * count, 0x3c);
      (void)gearbox_read_write_op(h, 0x1000, reinterpret_cast<uint32_t *>(words_out.data()), static_cast<int>(4 * count),
                                  write ? GEARBOX_CR_WRITE : GEARBOX_CR_READ);
      words_out.Check();
      fuzz_buffers::Guarded out(static_cast<size_t>(data[3] % (MDDT_MAX_CMD_PAYLOAD + 1)), 0x3c);
      fuzz_buffers::Guarded in(static_cast<size_t>(data[2] % (MDDT_MAX_CMD_PAYLOAD + 1)), 0x3c);
      (void)create_mddt_wrapper_for_cmd_payload(h, 7, in.data(), out.data(), data[2] % (MDDT_MAX_CMD_PAYLOAD + 1),
                                                data[3] % (MDDT_MAX_CMD_PAYLOAD + 1));
      in.Check();
      out.Check();
      break;
    }
  }
  buffer.Check();
  h->dl_ctx = nullptr;
  return 0;
}
