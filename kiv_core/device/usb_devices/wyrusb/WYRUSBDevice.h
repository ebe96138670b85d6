// The WYRUSB USB-to-I2C adapter as a device object. Every adapter operation is one
// transaction: a request (command byte first), a response buffer sized for the answer
// (payload, then the status byte), then the answer read from the response.
//
// Commands: 1 I2C read, 2 I2C write, 3 bus scan, 10 firmware version, 11 serial number,
// 27 set bus frequency, 28 get bus frequency. Numbers travel least significant byte first.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_WYRUSBDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_WYRUSBDEVICE_H

#include <linux/usb/ch9.h>

#include <string>
#include <vector>

#include "kiv_core/device/usb_devices/wyrusb/WYRUSBCom.h"

namespace kiv_core {

class WYRUSBDevice : public WYRUSBCom {
 public:
  // Opens the adapter's node and checks its USB identity (three descriptor requests at
  // most); throws when either fails, and then no object exists.
  WYRUSBDevice(std::string &name, eCommunicationType type);
  ~WYRUSBDevice() override = default;

  // The factory's creator for adapter names.
  static Device *Create(std::string &name, eCommunicationType type);

  // I2C transfers of `length` bytes at `offset` (its `address width` low bytes go on the
  // bus least significant first) of the current slave. An address width above 4 or a
  // length above 255 is refused before anything is sent.
  int Read(unsigned offset, unsigned length, unsigned *data) override;
  int Write(unsigned offset, unsigned length, unsigned *data) override;
  // Not offered by the adapter: always throw.
  int AccessRegisterSend(unsigned *data, unsigned size, unsigned register_id, int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned size, unsigned register_id, int &status) override;

  unsigned GetI2CFrequency() override;
  int SetI2CFrequency(unsigned code) override;
  // Marks the answering addresses in the 128-entry map; up to ten attempts 5 ms apart.
  int ScanI2CSecondary(unsigned char *map) override;
  int GetFWVersion(unsigned &major, unsigned &minor) override;
  void GetSerialNumber(unsigned &serial) override;
  void SetI2CAddressWidth(unsigned width) override;
  void SetI2CSlaveAddress(unsigned address) override;

  unsigned GetI2CSlaveAddress() const { return m_uI2CSlaveAddress; }
  unsigned GetI2CAddressWidth() const { return m_uAddressWidth; }

 private:
  void GetWYRUSBInfoData();
  bool GetUSBDeviceControlInfo(usb_device_descriptor &descriptor);
  void SetHeaderTransaction(unsigned request_size, unsigned response_size, unsigned char command,
                            sWYRUSBHeaderTransaction &transaction);
  // One command of a single byte: its answer, status byte last.
  std::vector<uint8_t> RunCommand(unsigned char command, unsigned response_size, const char *trace);
  void ScanI2C(sWYRUSBHeaderTransaction &transaction);
  void FindSlaveAddress(sWYRUSBHeaderTransaction &transaction, unsigned char *map);
  void CheckTransferLimits(unsigned length) const;
  // Command byte and address width, the start of every I2C transfer.
  void StartTransfer(std::vector<uint8_t> &request, unsigned char command, const char *label);
  // Write-address byte, then the offset's `address width` low bytes, least significant first.
  void AppendWriteAddressAndOffset(std::vector<uint8_t> &request, unsigned offset);
  uint8_t WriteAddressByte() const;
  uint8_t ReadAddressByte() const;

  unsigned m_uAddressWidth = 0;
  unsigned m_uWriteAddressMask = 0xFE;
  unsigned m_uReadBit = 1;
};

}  // namespace kiv_core

#endif
