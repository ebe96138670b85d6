// What the GPU switch driver's API library (libkorswitch_api.so) is handed: its four
// entry points, the device list it fills, the cable presence block and the control
// request numbers (Linux ioctl encoding, type 0x64).
#ifndef BRENMOOR_KIV_CORE_DEVICE_RM_DRIVER_DEVICE_KORSWITCHAPI_H
#define BRENMOOR_KIV_CORE_DEVICE_RM_DRIVER_DEVICE_KORSWITCHAPI_H

#include <cstddef>
#include <cstdint>

namespace kiv_core::korswitch {

inline constexpr const char *kLibraryPath = "/usr/lib64/kiv/wyrcr_plugins/libkorswitch_api.so";

inline constexpr std::size_t kUuidBytes = 16;
inline constexpr uint32_t kMaxDevices = 64;

// One entry of the device list (52 bytes); only the UUID and the physical ID are read.
struct DeviceEntry {
  uint8_t unused_head[4];
  uint8_t uuid[kUuidBytes];
  uint8_t unused_middle[4];
  uint32_t physical_id;
  uint8_t unused_tail[24];
};
static_assert(sizeof(DeviceEntry) == 52);

// KORSWITCH_GET_DEVICES_V2_PARAMS: the entry count, then up to 64 entries.
struct GetDevicesParams {
  uint32_t count;
  DeviceEntry entries[kMaxDevices];
};
static_assert(sizeof(GetDevicesParams) == 3332);

// The cable presence block: bit j of the mask set means cable module j is present.
struct CmisPresenceParams {
  uint8_t unused_head[4];
  uint32_t mask;
  uint8_t unused_tail[16];
};
static_assert(sizeof(CmisPresenceParams) == 24);

inline constexpr uint32_t kIoctlCmisPresence = 0x80186437;  // IOCTL_KORSWITCH_CCI_CMIS_PRESENCE
inline constexpr uint32_t kIoctlCmisAccess = 0xC0986439;    // CMIS memory access by packet

using DeviceHandle = void *;
using GetDevicesFn = int (*)(GetDevicesParams *params);
using CreateDeviceFn = int (*)(const uint8_t *uuid, DeviceHandle *handle);
using FreeDeviceFn = int (*)(DeviceHandle *handle);
using ControlFn = int (*)(DeviceHandle handle, uint32_t request, void *params, uint32_t length);

}  // namespace kiv_core::korswitch

#endif
