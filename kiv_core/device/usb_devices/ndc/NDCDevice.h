// The NDC adapter as a USB-to-I2C adapter: each operation builds one request of the
// framed protocol (header, then the command's payload), runs one exchange and reads the
// reply. I2C reads and writes go to the stored slave address with the stored number of
// offset bytes.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_NDC_NDCDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_NDC_NDCDEVICE_H

#include <string>

#include "kiv_core/device/usb_devices/ndc/NDC.h"

namespace kiv_core {

class NDCDevice : public NDC {
 public:
  NDCDevice(std::string &name, eCommunicationType type);
  ~NDCDevice() override = default;

  // The factory's creator of this class.
  static Device *Create(std::string &name, eCommunicationType type) { return new NDCDevice(name, type); }

  // One I2C read of `length` bytes (at most 245) into the bytes of `data`; 0.
  int Read(unsigned offset, unsigned length, unsigned *data) override;
  // One I2C write of the first `length` bytes of `data` (at most 243 - width); 0.
  int Write(unsigned offset, unsigned length, unsigned *data) override;
  int AccessRegisterSend(unsigned *data, unsigned size, unsigned register_id, int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned size, unsigned register_id, int &status) override;

  // Frequency codes: 0 for 400 kHz, 1 for 100 kHz, 2 for 1 MHz.
  unsigned GetI2CFrequency() override;
  int SetI2CFrequency(unsigned code) override;
  // Writes all 128 entries of `map`.
  int ScanI2CSecondary(unsigned char *map) override;
  // The protocol has no version command: one exchange with an empty request, then 0.0.
  int GetFWVersion(unsigned &major, unsigned &minor) override;
  void GetSerialNumber(unsigned &serial) override;
  void SetI2CAddressWidth(unsigned width) override { m_uI2CAddressWidth = width; }
  void SetI2CSlaveAddress(unsigned address) override { m_uI2CSlaveAddress = address; }

  void SetHeaderTransaction(char indicator, unsigned char total_length, unsigned char expected_length,
                            unsigned char group, unsigned char sub_command, sNDCHeaderTransaction &transaction);
  void EnableBinaryMode();

 private:
  // Appends slave address, width, the offset bytes (least significant first) and length.
  void AppendTransferHead(sNDCHeaderTransaction &transaction, unsigned offset, unsigned length);
  // Refuses widths that do not fit the 32-bit offset.
  void CheckWidth();

  unsigned m_uI2CAddressWidth = 0;
  unsigned m_uI2CSlaveAddress = 0;
};

}  // namespace kiv_core

#endif
