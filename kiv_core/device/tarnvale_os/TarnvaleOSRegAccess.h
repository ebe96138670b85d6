// Access-register commands of a switch-OS device, carried by the switch operating
// system's register-access library. Every failure is an exception; a refused access also
// writes the register status.
#ifndef BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSREGACCESS_H
#define BRENMOOR_KIV_CORE_DEVICE_TARNVALE_OS_TARNVALEOSREGACCESS_H

#include "kiv_core/device/tarnvale_os/BaseTarnvaleOS.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSLibraries.h"

class TarnvaleOSRegAccess : public BaseTarnvaleOS {
 public:
  // Loads and initialises the library; throws when a library, a required symbol or the
  // initialisation fails.
  explicit TarnvaleOSRegAccess(unsigned char software_id);
  // Deinitialises the library.
  ~TarnvaleOSRegAccess() override;

  void InitDynamicFunctions() override;
  // SET and GET of a `size`-byte register image in place; 0 on success.
  virtual int Write(unsigned *data, unsigned size, unsigned register_id, int &status);
  virtual int Read(unsigned *data, unsigned size, unsigned register_id, int &status);
  // The largest register image in bytes; kDefaultMaximumSize when the library does not say.
  virtual int GetRegisterMaximumSize();
  static constexpr int kDefaultMaximumSize = 44;

  int SendRegister(hollin_access_cmd command, unsigned *data, unsigned size, unsigned register_id,
                   int &status);
  // Fills both records of one raw access afresh (the meta record zeroed whole first).
  void SetRegisterMessage(hollin_access_cmd command, unsigned *data, unsigned size, ku_raw_reg &raw,
                          hollin_reg_meta &meta);
  // Turns a nonzero library result into the register status and an exception.
  void ParseErrorCode(int result, int &status);

 private:
  void Initialise();

  hollin_access_reg_raw_fn m_pfRaw = nullptr;
  hollin_access_reg_init_fn m_pfInit = nullptr;
  hollin_access_reg_deinit_fn m_pfDeinit = nullptr;
  hollin_access_reg_max_size_fn m_pfMaxSize = nullptr;
};

#endif
