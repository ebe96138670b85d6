// Stand-in register-access plug-in: a simulated gearbox behind a switch. The MDDT handler
// reads the 268-byte wrapper on its own and answers in place:
//   kind 0 register access  one image of up to 256 bytes per register id; a SET keeps the
//                           request's bytes, a GET returns the kept ones; the gearbox status
//                           goes to byte 11;
//   kind 1 command          comes back unchanged;
//   kind 2 CR-space access  a sparse CR space (unwritten words read 0) whose id word at
//                           0xF0014 holds the Corvid gearbox's id and ignores writes; after
//                           a write the data area holds the words as they now read.
// MGIR answers with the disabled-tile bitmap.
//
// Test controls (read on every call):
//   REGRELAY_STANDIN_STATUS          gearbox status of register accesses, a comma-separated
//                                    list used one per call, the last one repeating
//                                    (default 0);
//   REGRELAY_STANDIN_RESULT          the handler's result, one per call the same way
//                                    (default 0); a call with a nonzero result does nothing;
//   REGRELAY_STANDIN_JOURNAL         a file that gets one line per handler call: the method,
//                                    wrapper bytes 0-11 and the request's bytes, in hex;
//   REGRELAY_STANDIN_DISABLED_TILES  the disabled-tile bitmap of MGIR (default 0).
//
// Built with REGRELAY_STANDIN_WITHOUT_MDDT, the library still exports the name
// reg_access_mddt but it resolves to no function, as a plug-in without the handler.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <map>
#include <string>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

constexpr int kNullHandle = 10;  // the library's code for a missing handle
constexpr int kBadMethod = 257;  // ... and for a method other than GET or SET
constexpr int kFailed = 1;
constexpr int kMethodGet = 1;
constexpr int kMethodSet = 2;

// Wrapper layout.
constexpr int kWrapperBytes = 268;
constexpr int kKind = 2, kRequestWords = 3, kReplyWords = 4;
constexpr int kBody = 8, kHeaderBytes = 12;
constexpr int kRegisterStatus = 11, kRegisterPayload = 12, kCrData = 12;
constexpr int kKindRegister = 0, kKindCommand = 1, kKindCrSpace = 2;
constexpr uint32_t kPayloadMax = 256;

constexpr uint32_t kHwIdAddress = 0xF0014;

std::map<uint16_t, std::array<uint8_t, kPayloadMax>> registers;
std::map<uint32_t, uint32_t> cr_space;

// One value per call from a comma-separated list, the last one repeating; the position
// starts again whenever the list changes.
class PerCall {
 public:
  explicit PerCall(const char *variable) : variable_(variable) {}
  unsigned long Next() {
    const char *text = getenv(variable_);
    std::string list = text ? text : "";
    if (list != list_) {
      list_ = list;
      position_ = 0;
    }
    if (list_.empty()) return 0;
    const char *at = list_.c_str();
    for (size_t i = 0; i < position_; ++i) {
      const char *comma = strchr(at, ',');
      if (!comma) break;
      at = comma + 1;
    }
    ++position_;
    return strtoul(at, nullptr, 0);
  }

 private:
  const char *variable_;
  std::string list_;
  size_t position_ = 0;
};

PerCall statuses("REGRELAY_STANDIN_STATUS");
PerCall results("REGRELAY_STANDIN_RESULT");

unsigned long env_number(const char *name) {
  const char *text = getenv(name);
  return text ? strtoul(text, nullptr, 0) : 0;
}

uint32_t bounded(uint8_t words, uint32_t limit) {
  uint32_t bytes = static_cast<uint32_t>(words) * 4;
  return bytes < limit ? bytes : limit;
}

void journal(int method, const uint8_t *wrapper) {
  const char *path = getenv("REGRELAY_STANDIN_JOURNAL");
  if (!path) return;
  FILE *file = fopen(path, "a");
  if (!file) return;
  fprintf(file, "%d ", method);
  for (int i = 0; i < kHeaderBytes; ++i) fprintf(file, "%02x", wrapper[i]);
  int first = wrapper[kKind] == kKindCommand ? kBody : kHeaderBytes;
  uint32_t length = bounded(wrapper[kRequestWords], static_cast<uint32_t>(kWrapperBytes - first));
  fprintf(file, " ");
  for (uint32_t i = 0; i < length; ++i) fprintf(file, "%02x", wrapper[first + i]);
  fprintf(file, "\n");
  fclose(file);
}

int register_access(int method, uint8_t *wrapper) {
  uint16_t id = 0;
  memcpy(&id, wrapper + kBody, sizeof id);
  std::array<uint8_t, kPayloadMax> &image = registers[id];
  if (method == kMethodSet)
    memcpy(image.data(), wrapper + kRegisterPayload, bounded(wrapper[kRequestWords], kPayloadMax));
  else
    memcpy(wrapper + kRegisterPayload, image.data(), bounded(wrapper[kReplyWords], kPayloadMax));
  wrapper[kRegisterStatus] = static_cast<uint8_t>(statuses.Next());
  return 0;
}

uint32_t read_word(uint32_t address) {
  if (address == kHwIdAddress) return HW_ID_CORVID_GEARBOX;
  auto found = cr_space.find(address);
  return found == cr_space.end() ? 0 : found->second;
}

// kind 1 reads, 2 writes; whole words only.
int cr_space_access(int kind, uint8_t *wrapper) {
  uint32_t address = 0;
  memcpy(&address, wrapper + kBody, sizeof address);
  bool write = kind == 2;
  uint32_t length = bounded(write ? wrapper[kRequestWords] : wrapper[kReplyWords], kPayloadMax);
  if (address % 4 != 0 || uint64_t{address} + length > (uint64_t{1} << 32)) return kFailed;
  for (uint32_t i = 0; i < length; i += 4) {
    uint32_t word = 0;
    if (write) {
      memcpy(&word, wrapper + kCrData + i, 4);
      if (address + i != kHwIdAddress) cr_space[address + i] = word;
    }
    word = read_word(address + i);
    memcpy(wrapper + kCrData + i, &word, 4);
  }
  return 0;
}

[[maybe_unused]] int mddt(mfile *handle, int method, uint8_t *wrapper) {
  if (!handle) return kNullHandle;
  if (!wrapper) return kFailed;
  journal(method, wrapper);
  if (int result = static_cast<int>(results.Next())) return result;
  switch (wrapper[kKind]) {
    case kKindRegister:
      if (method != kMethodGet && method != kMethodSet) return kBadMethod;
      return register_access(method, wrapper);
    case kKindCommand:
      return 0;
    case kKindCrSpace:
      if (method != 1 && method != 2) return kFailed;
      return cr_space_access(method, wrapper);
    default:
      return kFailed;
  }
}

}  // namespace

extern "C" {

#ifdef REGRELAY_STANDIN_WITHOUT_MDDT
// The loader finds the name, but it stands for no function: its resolver gives none.
reg_access_mddt_fn regrelay_standin_no_mddt() { return nullptr; }
int reg_access_mddt(mfile *handle, int method, uint8_t *wrapper) __attribute__((ifunc("regrelay_standin_no_mddt")));
#else
int reg_access_mddt(mfile *handle, int method, uint8_t *wrapper) { return mddt(handle, method, wrapper); }
#endif

int reg_access_mgir(mfile *handle, int method, uint8_t *buffer) {
  if (!handle) return kNullHandle;
  if (method != kMethodGet) return kBadMethod;
  if (!buffer) return kFailed;
  memset(buffer, 0, WYRCR_MGIR_DL_BUFFER_SIZE);
  uint16_t disabled = static_cast<uint16_t>(env_number("REGRELAY_STANDIN_DISABLED_TILES"));
  memcpy(buffer + WYRCR_MGIR_DL_DISABLED_TILES_OFFSET, &disabled, sizeof disabled);
  return 0;
}

}  // extern "C"
