// The GPU switch driver's API library answers with a device list, a cable presence mask,
// results and CMIS packets: whatever it answers, the device object is built or refused
// cleanly, a cable file is made only for a module of the presence mask, and a register
// access writes only inside the caller's MCIA structure, taking from the reply packet no
// more than the structure's data area. The library is the forwarding stand-in, put where
// the product loads it from.
#include <dlfcn.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <memory>
#include <string>

#include "kiv_core/device/rm_driver_device/KorSwitchApi.h"
#include "kiv_core/device/rm_driver_device/RMDriverDevice.h"
#include "tests/fuzz/fuzz_reply_stream.h"
#include "tests/fuzz/fuzz_standins.h"
#include "tests/fuzz/fuzz_tree.h"
#include "tests/fuzz/fuzz_word_handle.h"
#include "tools_layouts/reg_access_hca_layouts.h"
#include "wyrcr/wyrcr_reg_access.h"

#ifndef BRENMOOR_FUZZ_KORSWITCH_STANDIN
#error "the GPU driver stand-in's path is set by the build"
#endif

namespace {

namespace korswitch = kiv_core::korswitch;

constexpr unsigned kMciaRegister = 0x9014;

fuzz_reply::Stream g_replies;
// The presence mask the library answered with (0 until it answered one with success).
uint32_t g_presence_mask = 0;

}  // namespace

extern "C" int fuzz_standin_result(fuzz_standin_call) { return g_replies.Result(); }

extern "C" int fuzz_korswitch_get_devices(void *params) {
  const int result = g_replies.Result();
  g_replies.Take(params, sizeof(korswitch::GetDevicesParams));
  return result;
}

extern "C" int fuzz_korswitch_control(uint32_t request, void *params, uint32_t length) {
  // The request sizes the product states are those of the blocks it hands over.
  if (request == korswitch::kIoctlCmisPresence && length != sizeof(korswitch::CmisPresenceParams)) __builtin_trap();
  const int result = g_replies.Result();
  g_replies.Take(params, length);
  if (request == korswitch::kIoctlCmisPresence && result == 0)
    g_presence_mask = static_cast<const korswitch::CmisPresenceParams *>(params)->mask;
  return result;
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz_tree::Link(korswitch::kLibraryPath, BRENMOOR_FUZZ_KORSWITCH_STANDIN);
  // Held for the whole run, so that each device object's load of it is only a reference.
  if (!dlopen(BRENMOOR_FUZZ_KORSWITCH_STANDIN, RTLD_NOW)) abort();
  fuzz_tree::Write("/var/log/kiv/.keep", "");
  fuzz_tree::Write("/dev/zun/.keep", "");
  // The cable announcement goes to standard output.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // Byte 0 picks the access and whether cables are looked for, byte 1 the structure's
  // byte count field; the rest are the library's answers in the order they are asked.
  if (data[0] & 0x40) {
    setenv("KORL_CREATE_CABLES", "1", 1);
  } else {
    unsetenv("KORL_CREATE_CABLES");
  }
  g_replies.Reset(data + 2, size - 2);
  g_presence_mask = 0;
  std::string name = "tarpon-1_cable_2";
  std::unique_ptr<RMDriverDevice> device;
  try {
    device = std::make_unique<RMDriverDevice>(name, COMMUNICATION_TYPE_GPU_DRIVER);
  } catch (const std::exception &) {
  }
  // Cable files only for the modules of the presence mask, all in the cable directory.
  std::error_code ignored;
  for (const auto &entry : std::filesystem::directory_iterator(fuzz_tree::Root() + "/dev/zun", ignored)) {
    const std::string file = entry.path().filename();
    if (file == ".keep") continue;
    bool of_the_mask = false;
    for (unsigned module = 0; module < 32; ++module)
      if (file == name + "_cable_" + std::to_string(module)) of_the_mask = (g_presence_mask >> module) & 1u;
    if (!of_the_mask) __builtin_trap();
    std::filesystem::remove(entry.path(), ignored);
  }
  if (!device) return 0;

  fuzz_words::WordHandle &words = fuzz_words::WordHandle::Instance();
  mfile *h = words.Fresh(nullptr, 0);
  h->access_type = ACCESS_TYPE_GPU_DRIVER;
  h->dev_flags = MDEVS_GPU_DRIVER;
  h->device = static_cast<kiv_core::Device *>(device.get());
  fuzz_buffers::Guarded structure(sizeof(reg_access_hca_mcia_ext), 0);
  auto *mcia = reinterpret_cast<reg_access_hca_mcia_ext *>(structure.data());
  mcia->size = data[1];
  mcia->page_number = 0xA0;
  int status = -1;
  const int method = data[0] & 0x80 ? REG_ACCESS_METHOD_SET : REG_ACCESS_METHOD_GET;
  (void)maccess_reg(h, kMciaRegister, method, structure.data(), sizeof(reg_access_hca_mcia_ext),
                    sizeof(reg_access_hca_mcia_ext), sizeof(reg_access_hca_mcia_ext), &status);
  structure.Check();
  // Only the data area takes reply bytes.
  if (mcia->size != data[1] || mcia->page_number != 0xA0 || mcia->password_msb != 0) __builtin_trap();
  h->device = nullptr;
  return 0;
}
