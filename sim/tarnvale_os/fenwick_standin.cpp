// Stand-in for the switch operating system's configuration-space library
// (libfenwick.so.1): the simulated device's CR space (address space 2) as little-endian
// 32-bit words. A length that is not a whole number of words moves the leading bytes of
// the last word; an address must be word-aligned.
//
// Variant (compile definition): FENWICK_STANDIN_CR_INIT_FAILS makes hollin_cr_access_init
// refuse. Test controls: hollin_standin_journal.h.
#include <string.h>

#include <algorithm>

#include "sim/tarnvale_os/hollin_standin_journal.h"
#include "sim/tarnvale_os/standin_device.h"

namespace {

constexpr uint32_t kCrSpace = 2;
constexpr int kFailed = -1;

hollin_standin_log journal;

void Record(int write, unsigned char software_id, unsigned int address, const unsigned int *buffer,
            unsigned int length) {
  ++journal.cr_calls;
  hollin_standin_cr_call &call = journal.last_cr;
  memset(&call, 0, sizeof call);
  call.write = write;
  call.software_id = software_id;
  call.address = address;
  call.length = length;
  if (buffer) memcpy(call.bytes, buffer, std::min<size_t>(length, sizeof call.bytes));
}

void StoreLe32(uint8_t *bytes, uint32_t value, size_t count) {
  for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t LoadLe32(const uint8_t *bytes, size_t count, uint32_t keep) {
  for (size_t i = 0; i < count; ++i) {
    keep &= ~(0xFFu << (8 * i));
    keep |= static_cast<uint32_t>(bytes[i]) << (8 * i);
  }
  return keep;
}

// Moves `length` bytes between the buffer and the CR space, word by word.
int Transfer(bool write, unsigned int address, unsigned int *buffer, unsigned int length) {
  if (address % 4 || (length && !buffer)) return kFailed;
  auto *bytes = reinterpret_cast<uint8_t *>(buffer);
  bool ok = true;
  bool reached = hollin_standin::WithDevice([&](sim::AdapterParts &a) {
    sim::AccessorId who = a.device.NewAccessor();
    for (unsigned int offset = 0; ok && offset < length; offset += 4) {
      const size_t count = std::min<unsigned int>(4, length - offset);
      uint32_t word = 0;
      ok = a.device.Read(kCrSpace, address + offset, &word, who);
      if (ok && write)
        ok = a.device.Write(kCrSpace, address + offset, LoadLe32(bytes + offset, count, word), who);
      else if (ok)
        StoreLe32(bytes + offset, word, count);
    }
  });
  if (!reached || !ok) return kFailed;
  return static_cast<int>(hollin_standin::Control("HOLLIN_STANDIN_CR_RESULT", 0));
}

}  // namespace

extern "C" {

hollin_standin_log *hollin_standin_journal() { return &journal; }

int hollin_cr_access_init() {
  ++journal.cr_init;
#ifdef FENWICK_STANDIN_CR_INIT_FAILS
  return kFailed;
#else
  return 0;
#endif
}

int hollin_cr_access_deinit() {
  ++journal.cr_deinit;
  return 0;
}

int hollin_cr_access_read(unsigned char software_id, unsigned int address, unsigned int *buffer,
                          unsigned int length) {
  int result = Transfer(false, address, buffer, length);
  Record(0, software_id, address, buffer, length);
  return result;
}

int hollin_cr_access_write(unsigned char software_id, unsigned int address, unsigned int *buffer,
                           unsigned int length) {
  Record(1, software_id, address, buffer, length);
  return Transfer(true, address, buffer, length);
}

}  // extern "C"
