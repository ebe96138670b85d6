// The abstract device of the object layer: a name, a communication type and four access
// operations that every transport implements.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_H

#include <string>

#include "kiv_core/device/CommunicationType.h"

namespace kiv_core {

class Device {
 public:
  // Re-initialises the process-wide logger at level Debug, which creates the log
  // directory; throws std::runtime_error when that directory cannot be created.
  Device(std::string &name, eCommunicationType type);
  // Deletes the logger singleton.
  virtual ~Device();
  Device(const Device &) = delete;
  Device &operator=(const Device &) = delete;

  // Address-space access of `length` bytes; each class defines its results.
  virtual int Read(unsigned address, unsigned length, unsigned *data) = 0;
  virtual int Write(unsigned address, unsigned length, unsigned *data) = 0;
  // Access-register SET and GET of a `length`-byte image; 0 on success.
  virtual int AccessRegisterSend(unsigned *data, unsigned length, unsigned register_id,
                                 int &status) = 0;
  virtual int AccessRegisterGet(unsigned *data, unsigned length, unsigned register_id,
                                int &status) = 0;

  const std::string &GetDeviceName() const { return m_oDeviceName; }
  eCommunicationType GetCommunicationType() const { return m_eCommunicationType; }

 protected:
  std::string m_oDeviceName;
  eCommunicationType m_eCommunicationType;
};

}  // namespace kiv_core

#endif
