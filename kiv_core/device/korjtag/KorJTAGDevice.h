// The device object of a JTAG device ("korjtag" names). Its words travel through the JTAG
// access script (KorJTAGWrapperC), so the object's four device operations only report that
// they are not implemented. It also holds a direct path to a JTAG adapter built on an FTDI
// USB chip, through the D2XX library loaded at run time: open by index, a fixed
// configuration sequence, and register read and write commands.
#ifndef BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGDEVICE_H
#define BRENMOOR_KIV_CORE_DEVICE_KORJTAG_KORJTAGDEVICE_H

#include <cstdint>
#include <memory>
#include <string>

#include "kiv_core/device/Device.h"
#include "kiv_core/device/korjtag/D2xxApi.h"
#include "kiv_core/kiv_core_utils/load_shared_library/DynamicLinking.h"

namespace kiv_core {

class KorJTAGDevice : public Device {
 public:
  // The FTDI index is the number after the first "_" of the name (the whole name when it
  // has none), read with a base prefix; no number gives 0. Loads nothing.
  KorJTAGDevice(std::string &name, eCommunicationType type);
  // Frees the D2XX library when it was loaded; the adapter is not closed.
  ~KorJTAGDevice() override;

  // Each logs its text at Error and throws KivGeneralException.
  int Read(unsigned address, unsigned length, unsigned *data) override;
  int Write(unsigned address, unsigned length, unsigned *data) override;
  int AccessRegisterSend(unsigned *data, unsigned length, unsigned register_id, int &status) override;
  int AccessRegisterGet(unsigned *data, unsigned length, unsigned register_id, int &status) override;

  // The adapter path. Each needs LoadDynamicFunctions first (KivGeneralException without
  // it) and reports D2XX failures only in its result and its Error line.
  virtual d2xx::Status Open();
  virtual d2xx::Status Close();
  // Sends the JTAG2HOST command and a read command word, then reads up to `count` bytes
  // (no more than the receive buffer holds); the number of bytes the adapter returned.
  virtual unsigned Read(unsigned address, unsigned data, unsigned count);
  // Sends a write command word, at most its 8 bytes; the number of bytes written.
  virtual unsigned Write(unsigned address, unsigned data, unsigned length);

  // Loads "libftd2xx.so" by bare name and resolves the twelve calls, each required; throws
  // the loader's exception when the library or a symbol is missing.
  void LoadDynamicFunctions();
  // The nine configuration calls, in order, none of them checked; the last one's status.
  d2xx::Status ConfigureDevice();

  uint32_t GetFtdiIndex() const { return m_uiFtdiIndex; }

  // The 8-byte command word, little-endian: operation in bits 0-1, the low 16 bits of the
  // address in bits 6-21, the low 16 bits of the data in bits 32-47 and bit 48 set.
  static uint64_t CommandWord(unsigned operation, unsigned address, unsigned data);

 private:
  void RequireLoaded() const;

  std::unique_ptr<DynamicLinking> m_poDynamicLinking;
  uint32_t m_uiFtdiIndex;
  d2xx::Handle m_pvHandle = nullptr;
  // The D2XX calls, all null until a load resolved every one of them.
  struct Functions {
    d2xx::ReadFn m_pfnRead = nullptr;
    d2xx::WriteFn m_pfnWrite = nullptr;
    d2xx::OpenFn m_pfnOpen = nullptr;
    d2xx::CloseFn m_pfnClose = nullptr;
    d2xx::SetTimeoutsFn m_pfnSetTimeouts = nullptr;
    d2xx::SetFlowControlFn m_pfnSetFlowControl = nullptr;
    d2xx::SetBitModeFn m_pfnSetBitMode = nullptr;
    d2xx::ResetDeviceFn m_pfnResetDevice = nullptr;
    d2xx::PurgeFn m_pfnPurge = nullptr;
    d2xx::SetUSBParametersFn m_pfnSetUSBParameters = nullptr;
    d2xx::SetCharsFn m_pfnSetChars = nullptr;
    d2xx::SetLatencyTimerFn m_pfnSetLatencyTimer = nullptr;
  };
  Functions m_oFunctions;
};

}  // namespace kiv_core

// The factory's creator of this class.
kiv_core::Device *CreateKorJTAGDevice(std::string &name, eCommunicationType type);

#endif
