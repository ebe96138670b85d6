// The frame of one WYRUSB adapter transaction: the optional cross-process semaphore
// (while USE_SEMAPHORE_WYRUSB is set), the claim of the interface, all signals of the
// calling thread blocked around the request and the response, then the release. The
// transfers themselves belong to the derived transport.
#ifndef BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_BASEWYRUSB_H
#define BRENMOOR_KIV_CORE_DEVICE_USB_DEVICES_WYRUSB_BASEWYRUSB_H

#include <signal.h>

#include <string>

#include "kiv_core/device/usb_devices/USBDevice.h"
#include "kiv_core/device/usb_devices/wyrusb/sWYRUSBHeaderTransaction.h"

namespace kiv_core {

class BaseWYRUSB : public USBDevice {
 public:
  // Opens the named semaphore "wyrusb_semaphore" when USE_SEMAPHORE_WYRUSB is present (any
  // value, the empty one included); throws when it cannot be opened.
  BaseWYRUSB(std::string &name, eCommunicationType type);
  ~BaseWYRUSB() override = default;

  // One transaction: request out, response in. Returns 0 or throws; the interface is
  // released, the signal mask restored and the semaphore free afterwards in every case.
  virtual int SendTransaction(sWYRUSBHeaderTransaction &transaction);
  virtual void ClaimInterface() = 0;
  virtual void ReleaseInterface() = 0;
  virtual void SendRequest(sWYRUSBHeaderTransaction &transaction) = 0;
  virtual void GetResponse(sWYRUSBHeaderTransaction &transaction) = 0;

 protected:
  void BlockSignal();
  void UnblockSignal();
  // Unblocks the signals (only when they were blocked), then releases the interface.
  void ReleaseTransaction();

 private:
  void LockSemaphore();
  void UnlockSemaphore();

  sigset_t m_oSignalSet;
  sigset_t m_oSavedSignalMask;
  bool m_bUseSemaphore = false;
  bool m_bSignalsBlocked = false;
};

}  // namespace kiv_core

#endif
