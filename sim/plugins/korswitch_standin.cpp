// Stand-in for the GPU switch driver's API library (libkorswitch_api.so): a list of
// switches, device handles, a cable presence mask and a CMIS memory of 256 bytes per
// (module, bank, page), all read from the parameter blocks by this file's own decoding.
//
// Test controls (environment, read on every call):
//   KORSWITCH_STANDIN_SWITCHES     physical IDs of the listed switches, comma-separated, in
//                                  list order (default "3"); entry i has UUID bytes
//                                  0x5A, i, 2, 3, ..., 15;
//   KORSWITCH_STANDIN_COUNT        the entry count reported (default: the switches listed;
//                                  at most 64 entries are written whatever it says);
//   KORSWITCH_STANDIN_PRESENCE     the presence mask (default 0);
//   KORSWITCH_STANDIN_FAIL         "get_devices", "create_device", "presence" or "cmis":
//                                  that call answers KORSWITCH_STANDIN_RESULT (default 87)
//                                  and changes nothing;
//   KORSWITCH_STANDIN_REPLY_COUNT  the count byte of a CMIS read reply (default: the count
//                                  asked for);
//   KORSWITCH_STANDIN_JOURNAL      a file that gets one line per call.
// korswitch_standin_cmis_page(module, bank, page) gives a test the 256 bytes of one page.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kBadParameter = 22;
constexpr int kNoSuchHandle = 19;
constexpr int kDefaultFailure = 87;

constexpr uint32_t kPresenceRequest = 0x80186437;
constexpr uint32_t kCmisRequest = 0xC0986439;
constexpr uint32_t kListBytes = 3332;
constexpr uint32_t kEntryBytes = 52;
constexpr uint32_t kListEntries = 64;
constexpr uint32_t kPresenceBytes = 24;
constexpr uint32_t kPacketBytes = 152;
constexpr uint32_t kPacketHead = 5;
constexpr uint32_t kPageBytes = 256;
constexpr int kHandles = 8;

using Page = std::array<uint8_t, kPageBytes>;
std::map<uint32_t, Page> cmis_memory;

// Open handles: the address of a slot is the handle; the slot holds the entry it opened.
int handle_entry[kHandles];
bool handle_open[kHandles];

const char *control(const char *name) { return getenv(name); }

unsigned long number(const char *name, unsigned long fallback) {
  const char *value = control(name);
  return value && *value ? strtoul(value, nullptr, 0) : fallback;
}

// The injected answer of a call, or 0 when it runs normally.
int injected(const char *call) {
  const char *fail = control("KORSWITCH_STANDIN_FAIL");
  if (!fail || strcmp(fail, call) != 0) return 0;
  return static_cast<int>(number("KORSWITCH_STANDIN_RESULT", kDefaultFailure));
}

void journal(const std::string &line) {
  const char *path = control("KORSWITCH_STANDIN_JOURNAL");
  if (!path) return;
  if (FILE *f = fopen(path, "a")) {
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
  }
}

std::vector<uint32_t> switches() {
  const char *list = control("KORSWITCH_STANDIN_SWITCHES");
  std::vector<uint32_t> ids;
  std::string text = list ? list : "3";
  size_t start = 0;
  while (start <= text.size() && !text.empty()) {
    size_t comma = text.find(',', start);
    std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!item.empty()) ids.push_back(static_cast<uint32_t>(strtoul(item.c_str(), nullptr, 0)));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return ids;
}

void uuid_of(uint32_t entry, uint8_t *uuid) {
  for (uint32_t k = 0; k < 16; ++k) uuid[k] = static_cast<uint8_t>(k);
  uuid[0] = 0x5A;
  uuid[1] = static_cast<uint8_t>(entry);
}

void put_le32(uint8_t *p, uint32_t value) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
}

int slot_of(void *handle) {
  for (int i = 0; i < kHandles; ++i)
    if (handle == &handle_entry[i] && handle_open[i]) return i;
  return -1;
}

std::string hex_bytes(const uint8_t *bytes, uint32_t count) {
  std::string text;
  char two[3];
  for (uint32_t i = 0; i < count; ++i) {
    snprintf(two, sizeof two, "%02x", bytes[i]);
    text += two;
  }
  return text;
}

int presence(uint8_t *block, uint32_t length) {
  journal("control presence length=" + std::to_string(length));
  if (int r = injected("presence")) return r;
  if (length != kPresenceBytes) return kBadParameter;
  put_le32(block + 4, static_cast<uint32_t>(number("KORSWITCH_STANDIN_PRESENCE", 0)));
  return 0;
}

// A CMIS access: byte 0 module, 1 bank, 2 page, 3 byte address, 4 count, data from 5. A
// read is 152 bytes long; a write 152 plus its count.
int cmis(uint8_t *packet, uint32_t length) {
  const uint32_t module = packet[0], bank = packet[1], page = packet[2], address = packet[3], count = packet[4];
  const bool write = length != kPacketBytes;
  std::string line = "control cmis length=" + std::to_string(length) + " module=" + std::to_string(module) +
                     " bank=" + std::to_string(bank) + " page=" + std::to_string(page) +
                     " address=" + std::to_string(address) + " count=" + std::to_string(count);
  if (write && length == kPacketBytes + count) line += " data=" + hex_bytes(packet + kPacketHead, count);
  journal(line);
  if (int r = injected("cmis")) return r;
  if (length < kPacketBytes || (write && length != kPacketBytes + count)) return kBadParameter;
  if (address + count > kPageBytes) return kBadParameter;
  Page &memory = cmis_memory[module << 16 | bank << 8 | page];
  if (write) {
    memcpy(memory.data() + address, packet + kPacketHead, count);
    return 0;
  }
  const uint32_t reply = static_cast<uint32_t>(number("KORSWITCH_STANDIN_REPLY_COUNT", count)) & 0xFF;
  const uint32_t room = kPacketBytes - kPacketHead;
  for (uint32_t k = 0; k < reply && k < room; ++k) packet[kPacketHead + k] = memory[(address + k) % kPageBytes];
  packet[4] = static_cast<uint8_t>(reply);
  return 0;
}

}  // namespace

extern "C" {

int korswitch_api_get_devices(void *params) {
  journal("get_devices");
  if (int r = injected("get_devices")) return r;
  if (!params) return kBadParameter;
  auto *list = static_cast<uint8_t *>(params);
  const std::vector<uint32_t> ids = switches();
  put_le32(list, static_cast<uint32_t>(number("KORSWITCH_STANDIN_COUNT", ids.size())));
  for (uint32_t i = 0; i < ids.size() && i < kListEntries; ++i) {
    uint8_t *entry = list + 4 + i * kEntryBytes;
    uuid_of(i, entry + 4);
    put_le32(entry + 24, ids[i]);
  }
  static_assert(4 + kListEntries * kEntryBytes == kListBytes);
  return 0;
}

int korswitch_api_create_device(const uint8_t *uuid, void **handle) {
  if (int r = injected("create_device")) {
    journal("create_device refused");
    return r;
  }
  if (!uuid || !handle) return kBadParameter;
  const std::vector<uint32_t> ids = switches();
  for (uint32_t i = 0; i < ids.size() && i < kListEntries; ++i) {
    uint8_t expected[16];
    uuid_of(i, expected);
    if (memcmp(expected, uuid, sizeof expected) != 0) continue;
    for (int slot = 0; slot < kHandles; ++slot) {
      if (handle_open[slot]) continue;
      handle_open[slot] = true;
      handle_entry[slot] = static_cast<int>(i);
      *handle = &handle_entry[slot];
      journal("create_device entry=" + std::to_string(i));
      return 0;
    }
  }
  journal("create_device unknown=" + hex_bytes(uuid, 16));
  return kBadParameter;
}

int korswitch_api_free_device(void **handle) {
  const int slot = handle ? slot_of(*handle) : -1;
  journal(slot < 0 ? "free_device unknown" : "free_device entry=" + std::to_string(handle_entry[slot]));
  if (slot < 0) return kNoSuchHandle;
  handle_open[slot] = false;
  return 0;
}

int korswitch_api_control(void *handle, uint32_t request, void *params, uint32_t length) {
  if (slot_of(handle) < 0) {
    journal("control unknown handle");
    return kNoSuchHandle;
  }
  if (!params) return kBadParameter;
  auto *bytes = static_cast<uint8_t *>(params);
  if (request == kPresenceRequest) return presence(bytes, length);
  if (request == kCmisRequest) return cmis(bytes, length);
  journal("control request=" + std::to_string(request));
  return kBadParameter;
}

uint8_t *korswitch_standin_cmis_page(uint32_t module, uint32_t bank, uint32_t page) {
  return cmis_memory[module << 16 | bank << 8 | page].data();
}

}  // extern "C"
