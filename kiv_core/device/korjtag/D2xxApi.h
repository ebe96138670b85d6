// The calls of the FTDI D2XX library (libftd2xx.so) that the JTAG adapter path makes, as
// this project declares them: the library is loaded at run time and every call goes
// through a function pointer of one of these types. A status of 0 is success.
#ifndef BRENMOOR_KIV_CORE_DEVICE_KORJTAG_D2XXAPI_H
#define BRENMOOR_KIV_CORE_DEVICE_KORJTAG_D2XXAPI_H

#include <cstddef>
#include <cstdint>

namespace d2xx {

using Status = uint32_t;
using Handle = void *;

constexpr Status kOk = 0;

// One attached device as the library lists it (104 bytes).
struct DeviceInfoNode {
  uint32_t flags;
  uint32_t type;
  uint32_t id;
  uint32_t location_id;
  char serial_number[16];  // not terminated when all 16 bytes are used
  char description[64];    // the same
  Handle handle;
};
static_assert(sizeof(DeviceInfoNode) == 104);
static_assert(offsetof(DeviceInfoNode, type) == 4 && offsetof(DeviceInfoNode, id) == 8 &&
              offsetof(DeviceInfoNode, location_id) == 12 &&
              offsetof(DeviceInfoNode, serial_number) == 16 &&
              offsetof(DeviceInfoNode, description) == 32);

using ReadFn = Status (*)(Handle handle, void *buffer, uint32_t bytes_to_read, uint32_t *bytes_returned);
using WriteFn = Status (*)(Handle handle, void *buffer, uint32_t bytes_to_write, uint32_t *bytes_written);
using OpenFn = Status (*)(uint32_t index, Handle *handle);
using CloseFn = Status (*)(Handle handle);
using SetTimeoutsFn = Status (*)(Handle handle, uint32_t read_timeout_ms, uint32_t write_timeout_ms);
using SetFlowControlFn = Status (*)(Handle handle, uint16_t flow_control, uint8_t xon, uint8_t xoff);
using SetBitModeFn = Status (*)(Handle handle, uint8_t mask, uint8_t mode);
using ResetDeviceFn = Status (*)(Handle handle);
using PurgeFn = Status (*)(Handle handle, uint32_t mask);
using SetUSBParametersFn = Status (*)(Handle handle, uint32_t in_transfer_size, uint32_t out_transfer_size);
using SetCharsFn = Status (*)(Handle handle, uint8_t event_char, uint8_t event_char_enabled,
                              uint8_t error_char, uint8_t error_char_enabled);
using SetLatencyTimerFn = Status (*)(Handle handle, uint8_t milliseconds);
using CreateDeviceInfoListFn = Status (*)(uint32_t *count);
using GetDeviceInfoListFn = Status (*)(DeviceInfoNode *nodes, uint32_t *count);

}  // namespace d2xx

#endif
