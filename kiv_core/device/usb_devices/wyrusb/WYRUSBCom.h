// The WYRUSB transaction frame bound to a Linux usbfs node: the node is opened once (by
// its name, close-on-exec) and closed with the object; interface 0 is claimed and released
// around every transaction; the request goes out on bulk endpoint 2 and the response comes
// in on endpoint 0x84.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_WYRUSBCOM_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_WYRUSBCOM_H

#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kiv_core/device/usb_devices/wyrusb/BaseWYRUSB.h"

namespace kiv_core {

class WYRUSBCom : public BaseWYRUSB {
 public:
  // Throws "Failed to open WYRUSB device" when the node cannot be opened.
  WYRUSBCom(std::string &name, eCommunicationType type);
  ~WYRUSBCom() override;

  void ClaimInterface() override;
  void ReleaseInterface() override;
  // Fails unless the whole request went out.
  void SendRequest(sWYRUSBHeaderTransaction &transaction) override;
  // Records the bulk IN result in bytes_received. Fails when the transfer fails, when any
  // command but the bus scan gets fewer bytes than its buffer holds, and when the status
  // byte is not 0: the buffer's last byte, or for the bus scan the last byte received.
  void GetResponse(sWYRUSBHeaderTransaction &transaction) override;

 protected:
  static constexpr uint8_t kScanCommand = 3;

  void BulkTransferSerialization(std::vector<uint8_t> &bytes, unsigned endpoint, unsigned timeout,
                                 usbdevfs_bulktransfer &transfer);
  void ParseFileDescriptor(const std::string &name);

  int m_iInterfaceNumber = 0;
  unsigned m_uI2CSlaveAddress = 0;
  unsigned m_uSerialNumber = 0;
  int m_iFileDescriptor = -1;
  int m_iBulkOutEndpoint = 2;
  int m_iBulkInEndpoint = 0x84;
};

}  // namespace kiv_core

#endif
