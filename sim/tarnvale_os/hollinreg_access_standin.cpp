// Stand-in for the switch operating system's register-access library
// (libhollinreg_access.so.1): raw register accesses are carried out on the simulated
// device's register table, which serves the Zva capability, HART-group and HART-partition
// registers. The reply image of every successful access is written back into the caller's
// buffer; a refusal by the device becomes the library's failure value (bad parameter 4,
// method not supported 11, anything else -1).
//
// Variants (compile definitions): HOLLIN_STANDIN_WITHOUT_MAX_SIZE leaves out
// hollin_access_reg_max_size, HOLLIN_STANDIN_WITHOUT_RAW the required
// hollin_access_reg_raw. Test controls: hollin_standin_journal.h.
#include <string.h>

#include <vector>

#include "sim/device.h"
#include "sim/tarnvale_os/hollin_standin_journal.h"
#include "sim/tarnvale_os/standin_device.h"

namespace {

constexpr int kBadParameter = 4;
constexpr int kMethodNotSupported = 11;
constexpr int kFailed = -1;

hollin_standin_log journal;
bool initialised = false;

int LibraryResult(uint8_t device_status) {
  switch (device_status) {
    case sim::kRegOk:
      return 0;
    case sim::kRegBadParameter:
      return kBadParameter;
    case sim::kRegMethodNotSupported:
      return kMethodNotSupported;
    default:
      return kFailed;
  }
}

[[maybe_unused]] int RawAccess(ku_raw_reg *reg, hollin_reg_meta *meta, unsigned int count, unsigned int reg_id,
                               void *handler, void *context) {
  if (!initialised) return kFailed;
  if (!reg || !meta || count != HOLLIN_ACCESS_REG_RAW_COUNT || handler || context) return kBadParameter;
  if (reg->size && !reg->buff) return kBadParameter;
  if (hollin_standin::ControlSet("HOLLIN_STANDIN_RAW_RESULT"))
    return static_cast<int>(hollin_standin::Control("HOLLIN_STANDIN_RAW_RESULT", 0));
  uint8_t method;
  if (meta->access_cmd == HOLLIN_ACCESS_CMD_GET)
    method = sim::kMethodGet;
  else if (meta->access_cmd == HOLLIN_ACCESS_CMD_SET)
    method = sim::kMethodSet;
  else
    return kMethodNotSupported;
  // The record's unnamed bytes must be zero, as must its reserved fields.
  const hollin_reg_meta expected = [&] {
    hollin_reg_meta m;
    memset(&m, 0, sizeof m);
    m.access_cmd = meta->access_cmd;
    m.dev_id = meta->dev_id;
    return m;
  }();
  if (memcmp(&expected, meta, sizeof expected) != 0) return kBadParameter;

  auto *image = static_cast<uint8_t *>(reg->buff);
  std::vector<uint8_t> payload(image, image + reg->size);
  uint8_t status = 0;
  bool reached = hollin_standin::WithDevice([&](sim::AdapterParts &a) {
    status = a.device.AccessRegister(static_cast<uint16_t>(reg_id), method, payload);
  });
  if (!reached) return kFailed;
  if (status == sim::kRegOk) memcpy(image, payload.data(), reg->size);
  return LibraryResult(status);
}

}  // namespace

extern "C" {

hollin_standin_log *hollin_standin_journal() { return &journal; }

int hollin_access_reg_init(int unit, void *options, int flags) {
  ++journal.reg_init;
  if (unit != HOLLIN_ACCESS_REG_INIT_UNIT || options || flags) return kBadParameter;
  int result = static_cast<int>(hollin_standin::Control("HOLLIN_STANDIN_INIT_RESULT", 0));
  if (result == 0) initialised = true;
  return result;
}

int hollin_access_reg_deinit() {
  ++journal.reg_deinit;
  initialised = false;
  return 0;
}

#ifndef HOLLIN_STANDIN_WITHOUT_RAW
int hollin_access_reg_raw(ku_raw_reg *reg, hollin_reg_meta *meta, unsigned int count, unsigned int reg_id,
                          void *handler, void *context) {
  ++journal.raw_calls;
  hollin_standin_raw_call &call = journal.last_raw;
  memset(&call, 0, sizeof call);
  call.reg_id = reg_id;
  call.count = count;
  if (reg) {
    call.buff = reg->buff;
    call.size = reg->size;
  }
  if (meta) memcpy(call.meta, meta, sizeof call.meta);
  call.result = RawAccess(reg, meta, count, reg_id, handler, context);
  return call.result;
}
#endif

#ifndef HOLLIN_STANDIN_WITHOUT_MAX_SIZE
int hollin_access_reg_max_size(unsigned char software_id, unsigned int *words) {
  ++journal.max_size_calls;
  journal.max_size_software_id = software_id;
  if (!words) return kBadParameter;
  constexpr long kDefaultWords = 192;  // the HART-partition register, the largest the tool uses
  *words = static_cast<unsigned int>(hollin_standin::Control("HOLLIN_STANDIN_MAX_SIZE_WORDS", kDefaultWords));
  return static_cast<int>(hollin_standin::Control("HOLLIN_STANDIN_MAX_SIZE_RESULT", 0));
}
#endif

}  // extern "C"
