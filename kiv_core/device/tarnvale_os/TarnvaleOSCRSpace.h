// Configuration-space (CR-space) words of a switch-OS device, carried by the switch
// operating system's configuration-space library. The library's words are little-endian;
// the caller's are big-endian, so every whole word is byte-reversed on the way.
#ifndef BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSCRSPACE_H
#define BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSCRSPACE_H

#include "kiv_core/device/tarnvale_os/BaseTarnvaleOS.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSLibraries.h"

class TarnvaleOSCRSpace : public BaseTarnvaleOS {
 public:
  // Loads both libraries and initialises configuration-space access; throws when a
  // library, a symbol or the initialisation fails.
  explicit TarnvaleOSCRSpace(unsigned char software_id);
  // Deinitialises configuration-space access.
  ~TarnvaleOSCRSpace() override;

  void InitDynamicFunctions() override;
  // `length` bytes at `address`; the length, whatever the library answers.
  virtual int Read(unsigned address, unsigned length, unsigned *data);
  // The caller's buffer is left in the library's byte order.
  virtual int Write(unsigned address, unsigned length, unsigned *data);

  void IsCRSpaceEnabled();

 private:
  void LogRequest(unsigned address, unsigned length, const unsigned *data);
  void ReverseWords(unsigned length, unsigned *data);
  void WarnOnResult(const char *operation, int result);

  hollin_cr_access_rw_fn m_pfRead = nullptr;
  hollin_cr_access_rw_fn m_pfWrite = nullptr;
  hollin_cr_access_init_fn m_pfInit = nullptr;
  hollin_cr_access_deinit_fn m_pfDeinit = nullptr;
};

#endif
