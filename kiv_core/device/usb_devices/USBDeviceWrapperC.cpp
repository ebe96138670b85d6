#include "kiv_core/device/usb_devices/USBDeviceWrapperC.h"

#include <string.h>

#include <vector>

#include "kiv_core/device/usb_devices/USBDevice.h"

namespace {

constexpr int kFailure = 1;
constexpr size_t kScanEntries = 128;

// The adapter object behind the opaque pointer, or null when there is none or the object
// is some other kind of device.
kiv_core::USBDevice *AsUSBDevice(void *device) {
  return dynamic_cast<kiv_core::USBDevice *>(static_cast<kiv_core::Device *>(device));
}

// Runs `operation` on the adapter object and turns a missing adapter or any exception
// into the failure value.
template <typename Operation>
int Guarded(void *device, Operation operation) {
  kiv_core::USBDevice *usb = AsUSBDevice(device);
  if (!usb) return kFailure;
  try {
    return operation(*usb);
  } catch (...) {
    return kFailure;
  }
}

}  // namespace

extern "C" {

int wyrusb_access_set_frequency(unsigned code, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) { return usb.SetI2CFrequency(code); });
}

int wyrusb_access_get_frequency(int *code, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) {
    unsigned frequency = usb.GetI2CFrequency();
    *code = static_cast<int>(frequency);
    return 0;
  });
}

int wyrusb_detect(unsigned char *map, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) {
    // The scan marks a copy, so a scan that fails half-way leaves the caller's map as it was.
    unsigned char found[kScanEntries];
    memcpy(found, map, kScanEntries);
    int rc = usb.ScanI2CSecondary(found);
    memcpy(map, found, kScanEntries);
    return rc;
  });
}

void wyrusb_set_i2c_address_width(unsigned width, void *device) {
  Guarded(device, [&](kiv_core::USBDevice &usb) {
    usb.SetI2CAddressWidth(width);
    return 0;
  });
}

int wyrusb_read(unsigned offset, unsigned length, unsigned *data, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) {
    // Read into a buffer of our own: a read that fails after some bytes arrived writes
    // nothing into the caller's.
    std::vector<unsigned> staged((length + 3) / 4 + 1, 0);
    int rc = usb.Read(offset, length, staged.data());
    if (rc == 0 && length) memcpy(data, staged.data(), length);
    return rc;
  });
}

int wyrusb_write(unsigned offset, unsigned length, unsigned *data, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) { return usb.Write(offset, length, data); });
}

int wyrusb_get_version(unsigned *major, unsigned *minor, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) { return usb.GetFWVersion(*major, *minor); });
}

int wyrusb_get_serial_number(unsigned *serial, void *device) {
  return Guarded(device, [&](kiv_core::USBDevice &usb) {
    usb.GetSerialNumber(*serial);
    return 0;
  });
}

void wyrusb_update_slave_address(unsigned char address, void *device) {
  Guarded(device, [&](kiv_core::USBDevice &usb) {
    usb.SetI2CSlaveAddress(address);
    return 0;
  });
}

int wyrusb_device_lost(void *device) {
  kiv_core::USBDevice *usb = AsUSBDevice(device);
  return usb && usb->IsLost() ? 1 : 0;
}

}  // extern "C"
