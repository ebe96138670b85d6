// Stand-in cables plug-in: four cables and a grid of cable chips (four ports, four indexes),
// each a 4 KiB byte memory, reached through the handle that opened it. A GPU switch-driver
// handle is opened without being taken over. Words are kept most significant byte first, as
// a cable's memory holds them.
//
// Test controls (read on every call):
//   CORDLET_STANDIN_FAIL    the name of one operation that answers CORDLET_STANDIN_RESULT
//                           (default 1) without touching the memory;
//   CORDLET_STANDIN_RESULT  that answer (for cordlet_close, -1 asks to stay loaded).
// Built once more without cordlet_chip_write4_block (CORDLET_STANDIN_WITHOUT_CHIP_WRITE4_BLOCK)
// for the loader's all-or-nothing resolution.
#include <stdlib.h>
#include <string.h>

#include "wyrcr/wyrcr_plugins.h"

namespace {

constexpr int kCables = 4;
constexpr int kChipPorts = 4;
constexpr int kChipIndexes = 4;
constexpr uint32_t kMemoryBytes = 0x1000;
constexpr int kSessions = 16;
constexpr int kFailed = 1;

uint8_t cable_memory[kCables][kMemoryBytes];
uint8_t chip_memory[kChipPorts][kChipIndexes][kMemoryBytes];

// Which memory each open handle reaches.
struct Session {
  const mfile *handle;
  uint8_t *memory;
};
Session sessions[kSessions];

// The injected answer of an operation, or 0 when the operation runs normally.
int injected(const char *operation) {
  const char *name = getenv("CORDLET_STANDIN_FAIL");
  if (!name || strcmp(name, operation) != 0) return 0;
  const char *result = getenv("CORDLET_STANDIN_RESULT");
  return result ? atoi(result) : kFailed;
}

int attach(const mfile *handle, uint8_t *memory) {
  Session *free_slot = nullptr;
  for (Session &s : sessions) {
    if (s.handle == handle) free_slot = &s;
    if (!free_slot && !s.handle) free_slot = &s;
  }
  if (!free_slot) return kFailed;
  free_slot->handle = handle;
  free_slot->memory = memory;
  return 0;
}

void detach(const mfile *handle) {
  for (Session &s : sessions)
    if (s.handle == handle) s = Session{};
}

uint8_t *memory_of(const mfile *handle) {
  if (!handle) return nullptr;
  for (const Session &s : sessions)
    if (s.handle == handle) return s.memory;
  return nullptr;
}

bool in_range(uint32_t offset, uint64_t length) { return offset <= kMemoryBytes && length <= kMemoryBytes - offset; }

uint32_t load_word(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

void store_word(uint8_t *p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value >> 24);
  p[1] = static_cast<uint8_t>(value >> 16);
  p[2] = static_cast<uint8_t>(value >> 8);
  p[3] = static_cast<uint8_t>(value);
}

int read4(const char *operation, mfile *handle, uint32_t offset, uint32_t *out) {
  if (int r = injected(operation)) return r;
  uint8_t *memory = memory_of(handle);
  if (!memory || !out || offset % 4 || !in_range(offset, 4)) return kFailed;
  *out = load_word(memory + offset);
  return 0;
}

int write4(const char *operation, mfile *handle, uint32_t offset, uint32_t value) {
  if (int r = injected(operation)) return r;
  uint8_t *memory = memory_of(handle);
  if (!memory || offset % 4 || !in_range(offset, 4)) return kFailed;
  store_word(memory + offset, value);
  return 0;
}

// Moves the whole words that fit in the memory; the result is the bytes not moved.
int block(const char *operation, mfile *handle, bool write, uint32_t offset, uint32_t *buffer, int length) {
  if (int r = injected(operation)) return r;
  uint8_t *memory = memory_of(handle);
  if (!memory || !buffer || length < 0 || offset % 4) return length < 0 ? kFailed : length;
  uint32_t room = offset < kMemoryBytes ? kMemoryBytes - offset : 0;
  uint32_t moved = static_cast<uint32_t>(length) < room ? static_cast<uint32_t>(length) : room;
  moved -= moved % 4;
  for (uint32_t i = 0; i < moved; i += 4) {
    if (write)
      store_word(memory + offset + i, buffer[i / 4]);
    else
      buffer[i / 4] = load_word(memory + offset + i);
  }
  return length - static_cast<int>(moved);
}

// Byte access of the remote server side: a handle that opened nothing reaches cable 0.
int bytes(const char *operation, mfile *handle, bool write, uint32_t address, uint8_t *buffer, int length) {
  if (int r = injected(operation)) return r;
  uint8_t *memory = memory_of(handle);
  if (!memory) memory = cable_memory[0];
  if (length < 0 || (length > 0 && !buffer) || !in_range(address, static_cast<uint64_t>(length))) return kFailed;
  if (write)
    memcpy(memory + address, buffer, static_cast<size_t>(length));
  else
    memcpy(buffer, memory + address, static_cast<size_t>(length));
  return 0;
}

}  // namespace

extern "C" {

int cordlet_open(mfile *handle, int cable_index) {
  if (int r = injected("cordlet_open")) return r;
  if (!handle || cable_index < 0 || cable_index >= kCables) return kFailed;
  // A GPU switch-driver handle keeps its access type and flags: its cable register goes to
  // the device object, which serves it only on that access type.
  if (handle->access_type == ACCESS_TYPE_GPU_DRIVER) return 0;
  if (attach(handle, cable_memory[cable_index]) != 0) return kFailed;
  handle->access_type = ACCESS_TYPE_CABLE;
  return 0;
}

int cordlet_close(mfile *handle) {
  detach(handle);
  return injected("cordlet_close");
}

int cordlet_read4(mfile *handle, uint32_t offset, uint32_t *out) { return read4("cordlet_read4", handle, offset, out); }

int cordlet_write4(mfile *handle, uint32_t offset, uint32_t value) {
  return write4("cordlet_write4", handle, offset, value);
}

int cordlet_read4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length) {
  return block("cordlet_read4_block", handle, false, offset, buffer, length);
}

int cordlet_write4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length) {
  return block("cordlet_write4_block", handle, true, offset, buffer, length);
}

int cordlet_read_bytes(mfile *handle, uint32_t address, uint8_t *buffer, int length) {
  return bytes("cordlet_read_bytes", handle, false, address, buffer, length);
}

int cordlet_write_bytes(mfile *handle, uint32_t address, uint8_t *buffer, int length) {
  return bytes("cordlet_write_bytes", handle, true, address, buffer, length);
}

int cordlet_chip_open(mfile *handle, int port, int index) {
  if (int r = injected("cordlet_chip_open")) return r;
  if (!handle || port < 0 || port >= kChipPorts || index < 0 || index >= kChipIndexes) return kFailed;
  if (attach(handle, chip_memory[port][index]) != 0) return kFailed;
  handle->access_type = ACCESS_TYPE_CABLE_CHIP;
  return 0;
}

int cordlet_chip_close(mfile *handle) {
  detach(handle);
  return injected("cordlet_chip_close");
}

int cordlet_chip_read4(mfile *handle, uint32_t offset, uint32_t *out) {
  return read4("cordlet_chip_read4", handle, offset, out);
}

int cordlet_chip_write4(mfile *handle, uint32_t offset, uint32_t value) {
  return write4("cordlet_chip_write4", handle, offset, value);
}

int cordlet_chip_read4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length) {
  return block("cordlet_chip_read4_block", handle, false, offset, buffer, length);
}

#ifndef CORDLET_STANDIN_WITHOUT_CHIP_WRITE4_BLOCK
int cordlet_chip_write4_block(mfile *handle, uint32_t offset, uint32_t *buffer, int length) {
  return block("cordlet_chip_write4_block", handle, true, offset, buffer, length);
}
#endif

}  // extern "C"
