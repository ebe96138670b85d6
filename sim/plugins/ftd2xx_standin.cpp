// Stand-in FTDI D2XX library (libftd2xx.so) with the calls of the JTAG adapter path and the
// device listing. One adapter can be opened; every call is journalled.
//
// Test controls (read on every call):
//   FTD2XX_STANDIN_JOURNAL  file that gets one line per call: the call's name and its
//                           arguments in decimal, FT_Write with its bytes in hexadecimal;
//                           a call on a handle that FT_Open did not give adds " ?handle"
//                           and fails with status 1;
//   FTD2XX_STANDIN_STATUS   "FT_Name=status,..." : the status those calls answer (else 0);
//                           a failing call leaves its outputs alone;
//   FTD2XX_STANDIN_DEVICES  the attached devices, "type|id|location|serial|description"
//                           separated by ';' (numbers with a base prefix); texts that fill
//                           their field (16 and 64 bytes) are not terminated;
//   FTD2XX_STANDIN_COUNTED  the count FT_CreateDeviceInfoList reports (default: the number of
//                           devices); FT_GetDeviceInfoList fills at most that many entries
//                           but reports the number of devices, as when one was attached
//                           between the two calls.
// Built once more without FT_SetLatencyTimer and FT_GetDeviceInfoList
// (FTD2XX_STANDIN_PARTIAL) for the loaders' required symbols.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kUnknownHandle = 1;

int adapter;  // FT_Open hands out its address
void *const kAdapterHandle = &adapter;

struct Device {
  uint32_t type = 0;
  uint32_t id = 0;
  uint32_t location = 0;
  std::string serial;
  std::string description;
};

void Journal(const std::string &line) {
  const char *path = getenv("FTD2XX_STANDIN_JOURNAL");
  if (!path) return;
  if (FILE *file = fopen(path, "a")) {
    fprintf(file, "%s\n", line.c_str());
    fclose(file);
  }
}

std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find(separator, from);
    if (to == std::string::npos) to = text.size();
    parts.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return parts;
}

uint32_t ScriptedStatus(const char *call) {
  const char *script = getenv("FTD2XX_STANDIN_STATUS");
  if (!script) return kOk;
  for (const std::string &entry : Split(script, ',')) {
    size_t equals = entry.find('=');
    if (equals != std::string::npos && entry.compare(0, equals, call) == 0)
      return static_cast<uint32_t>(strtoul(entry.c_str() + equals + 1, nullptr, 0));
  }
  return kOk;
}

// Journals the call and gives its status; a handle that was not opened fails it.
uint32_t Answer(const char *call, void *handle, const std::string &arguments) {
  std::string line = call + arguments;
  if (handle != kAdapterHandle) {
    Journal(line + " ?handle");
    return kUnknownHandle;
  }
  Journal(line);
  return ScriptedStatus(call);
}

std::string Numbers(std::initializer_list<uint32_t> values) {
  std::string text;
  for (uint32_t value : values) text += " " + std::to_string(value);
  return text;
}

std::vector<Device> AttachedDevices() {
  std::vector<Device> devices;
  const char *list = getenv("FTD2XX_STANDIN_DEVICES");
  if (!list || !*list) return devices;
  for (const std::string &entry : Split(list, ';')) {
    std::vector<std::string> fields = Split(entry, '|');
    fields.resize(5);
    Device device;
    device.type = static_cast<uint32_t>(strtoul(fields[0].c_str(), nullptr, 0));
    device.id = static_cast<uint32_t>(strtoul(fields[1].c_str(), nullptr, 0));
    device.location = static_cast<uint32_t>(strtoul(fields[2].c_str(), nullptr, 0));
    device.serial = fields[3];
    device.description = fields[4];
    devices.push_back(device);
  }
  return devices;
}

uint32_t CountedDevices() {
  const char *counted = getenv("FTD2XX_STANDIN_COUNTED");
  if (counted) return static_cast<uint32_t>(strtoul(counted, nullptr, 0));
  return static_cast<uint32_t>(AttachedDevices().size());
}

#ifndef FTD2XX_STANDIN_PARTIAL
// An entry of the device list as the library hands it out: 104 bytes, 32-bit words at 0
// (flags), 4 (type), 8 (id) and 12 (location), the serial number's 16 bytes at 16, the
// description's 64 bytes at 32 and the device's handle at 96.
constexpr size_t kEntryBytes = 104;
constexpr size_t kTypeAt = 4;
constexpr size_t kIdAt = 8;
constexpr size_t kLocationAt = 12;
constexpr size_t kSerialAt = 16;
constexpr size_t kSerialBytes = 16;
constexpr size_t kDescriptionAt = 32;
constexpr size_t kDescriptionBytes = 64;

void PutWord(uint8_t *entry, size_t at, uint32_t value) { memcpy(entry + at, &value, sizeof value); }

void PutText(uint8_t *entry, size_t at, size_t field_bytes, const std::string &text) {
  memcpy(entry + at, text.data(), text.size() < field_bytes ? text.size() : field_bytes);
}
#endif

}  // namespace

extern "C" {

uint32_t FT_Open(uint32_t index, void **handle) {
  Journal("FT_Open" + Numbers({index}));
  uint32_t status = ScriptedStatus("FT_Open");
  if (status == kOk) *handle = kAdapterHandle;
  return status;
}

uint32_t FT_Close(void *handle) { return Answer("FT_Close", handle, ""); }

uint32_t FT_ResetDevice(void *handle) { return Answer("FT_ResetDevice", handle, ""); }

uint32_t FT_Purge(void *handle, uint32_t mask) { return Answer("FT_Purge", handle, Numbers({mask})); }

uint32_t FT_SetUSBParameters(void *handle, uint32_t in_size, uint32_t out_size) {
  return Answer("FT_SetUSBParameters", handle, Numbers({in_size, out_size}));
}

uint32_t FT_SetChars(void *handle, uint8_t event, uint8_t event_on, uint8_t error, uint8_t error_on) {
  return Answer("FT_SetChars", handle, Numbers({event, event_on, error, error_on}));
}

uint32_t FT_SetTimeouts(void *handle, uint32_t read_ms, uint32_t write_ms) {
  return Answer("FT_SetTimeouts", handle, Numbers({read_ms, write_ms}));
}

#ifndef FTD2XX_STANDIN_PARTIAL
uint32_t FT_SetLatencyTimer(void *handle, uint8_t milliseconds) {
  return Answer("FT_SetLatencyTimer", handle, Numbers({milliseconds}));
}
#endif

uint32_t FT_SetFlowControl(void *handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
  return Answer("FT_SetFlowControl", handle, Numbers({flow, xon, xoff}));
}

uint32_t FT_SetBitMode(void *handle, uint8_t mask, uint8_t mode) {
  return Answer("FT_SetBitMode", handle, Numbers({mask, mode}));
}

uint32_t FT_Write(void *handle, void *buffer, uint32_t length, uint32_t *written) {
  std::string bytes = " ";
  const uint8_t *data = static_cast<const uint8_t *>(buffer);
  for (uint32_t i = 0; i < length; ++i) {
    char hex[3];
    snprintf(hex, sizeof hex, "%02x", data[i]);
    bytes += hex;
  }
  uint32_t status = Answer("FT_Write", handle, Numbers({length}) + bytes);
  if (status == kOk) *written = length;
  return status;
}

uint32_t FT_Read(void *handle, void *buffer, uint32_t length, uint32_t *returned) {
  uint32_t status = Answer("FT_Read", handle, Numbers({length}));
  if (status != kOk) return status;
  memset(buffer, 0x5A, length);
  *returned = length;
  return status;
}

uint32_t FT_CreateDeviceInfoList(uint32_t *count) {
  Journal("FT_CreateDeviceInfoList");
  uint32_t status = ScriptedStatus("FT_CreateDeviceInfoList");
  if (status == kOk) *count = CountedDevices();
  return status;
}

#ifndef FTD2XX_STANDIN_PARTIAL
uint32_t FT_GetDeviceInfoList(void *entries, uint32_t *count) {
  Journal("FT_GetDeviceInfoList" + Numbers({*count}));
  uint32_t status = ScriptedStatus("FT_GetDeviceInfoList");
  if (status != kOk) return status;
  std::vector<Device> devices = AttachedDevices();
  const uint32_t counted = CountedDevices();
  uint8_t *entry = static_cast<uint8_t *>(entries);
  for (uint32_t i = 0; i < devices.size() && i < counted; ++i, entry += kEntryBytes) {
    memset(entry, 0, kEntryBytes);
    PutWord(entry, kTypeAt, devices[i].type);
    PutWord(entry, kIdAt, devices[i].id);
    PutWord(entry, kLocationAt, devices[i].location);
    PutText(entry, kSerialAt, kSerialBytes, devices[i].serial);
    PutText(entry, kDescriptionAt, kDescriptionBytes, devices[i].description);
  }
  *count = static_cast<uint32_t>(devices.size());
  return status;
}
#endif

}  // extern "C"
