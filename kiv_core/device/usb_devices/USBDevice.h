// The interface of the USB-to-I2C adapters: the operations every device object has plus
// the adapter's own (bus frequency, bus scan, firmware version, serial number, and the
// slave address and address width that later reads and writes use).
//
// Vocabulary shared by the implementations:
// - the slave address is the target's 7-bit I2C address;
// - the address width is the number of offset bytes sent before the data of a transfer
//   (0, 1, 2 or 4);
// - the offset's bytes go on the bus least significant byte first, as many as the width,
//   so the caller places the address bytes into the value in bus order;
// - the data of Read and Write is a run of bytes in bus order, `length` bytes long;
// - the frequency is a one-byte code;
// - the scan map has 128 entries, one per 7-bit address, 1 where a target answered.
// Every failure is a thrown exception.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_USBDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_USBDEVICE_H

#include "kiv_core/device/Device.h"

namespace kiv_core {

class USBDevice : public Device {
 public:
  using Device::Device;
  ~USBDevice() override = default;

  virtual unsigned GetI2CFrequency() = 0;
  virtual int SetI2CFrequency(unsigned code) = 0;
  virtual int ScanI2CSecondary(unsigned char *map) = 0;
  virtual int GetFWVersion(unsigned &major, unsigned &minor) = 0;
  virtual void GetSerialNumber(unsigned &serial) = 0;
  virtual void SetI2CAddressWidth(unsigned width) = 0;
  virtual void SetI2CSlaveAddress(unsigned address) = 0;
  // True once the adapter has gone away (unplugged): no later operation can succeed.
  virtual bool IsLost() const { return false; }
};

}  // namespace kiv_core

#endif
