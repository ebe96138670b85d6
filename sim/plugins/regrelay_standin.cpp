// Stand-in register-access plug-in: a gearbox behind a switch that keeps what it is given.
// The MDDT handler answers the 268-byte wrapper in place: register accesses (kind 0) keep
// one payload per register id, commands (kind 1) come back unchanged, CR-space accesses
// (kind 2) read and write a 64 KiB memory. MGIR answers with the disabled-tile bitmap.
//
// Test controls (read on every call):
//   REGRELAY_STANDIN_STATUS          gearbox status byte of register accesses (default 0);
//   REGRELAY_STANDIN_DISABLED_TILES  the disabled-tile bitmap of MGIR (default 0).
#include <stdlib.h>
#include <string.h>

#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

constexpr int kNullHandle = 10;   // the library's code for a missing handle
constexpr int kBadMethod = 257;   // ... and for a method other than GET or SET
constexpr int kFailed = 1;
constexpr int kMethodGet = 1;
constexpr int kMethodSet = 2;

// Wrapper layout.
constexpr int kKind = 2, kRequestWords = 3, kReplyWords = 4;
constexpr int kBody = 8;
constexpr int kRegisterStatus = 11, kRegisterPayload = 12, kCrData = 12;
constexpr int kKindRegister = 0, kKindCommand = 1, kKindCrSpace = 2;
constexpr uint32_t kPayloadMax = 256;

constexpr int kRegisters = 16;
constexpr uint32_t kCrBytes = 0x10000;

struct Register {
  bool used;
  uint16_t id;
  uint8_t payload[kPayloadMax];
};
Register registers[kRegisters];
uint8_t cr_space[kCrBytes];

unsigned long env_number(const char *name) {
  const char *text = getenv(name);
  return text ? strtoul(text, nullptr, 0) : 0;
}

Register *find_register(uint16_t id) {
  Register *spare = nullptr;
  for (Register &r : registers) {
    if (r.used && r.id == id) return &r;
    if (!r.used && !spare) spare = &r;
  }
  if (spare) {
    memset(spare, 0, sizeof *spare);
    spare->used = true;
    spare->id = id;
  }
  return spare;
}

uint32_t bounded(uint8_t words) {
  uint32_t bytes = static_cast<uint32_t>(words) * 4;
  return bytes < kPayloadMax ? bytes : kPayloadMax;
}

int register_access(int method, uint8_t *wrapper) {
  uint16_t id = 0;
  memcpy(&id, wrapper + kBody, sizeof id);
  Register *r = find_register(id);
  if (!r) return kFailed;
  if (method == kMethodSet)
    memcpy(r->payload, wrapper + kRegisterPayload, bounded(wrapper[kRequestWords]));
  else
    memcpy(wrapper + kRegisterPayload, r->payload, bounded(wrapper[kReplyWords]));
  wrapper[kRegisterStatus] = static_cast<uint8_t>(env_number("REGRELAY_STANDIN_STATUS"));
  return 0;
}

// kind 1 reads, 2 writes.
int cr_space_access(int kind, uint8_t *wrapper) {
  uint32_t address = 0;
  memcpy(&address, wrapper + kBody, sizeof address);
  bool write = kind == 2;
  uint32_t length = bounded(write ? wrapper[kRequestWords] : wrapper[kReplyWords]);
  if (address > kCrBytes || length > kCrBytes - address) return kFailed;
  if (write)
    memcpy(cr_space + address, wrapper + kCrData, length);
  else
    memcpy(wrapper + kCrData, cr_space + address, length);
  return 0;
}

}  // namespace

extern "C" {

int reg_access_mddt(mfile *handle, int method, uint8_t *wrapper) {
  if (!handle) return kNullHandle;
  if (!wrapper) return kFailed;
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
