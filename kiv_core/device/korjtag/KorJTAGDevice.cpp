/*
 * Drives an FTDI USB adapter through function pointers resolved from the D2XX library, while the
 * four device overrides only throw. The order of calls is LoadDynamicFunctions, Open,
 * ConfigureDevice, then the Read and Write that return unsigned, and Close last. These share
 * m_oFunctions, which RequireLoaded tests, and m_pvHandle, which Open fills and the later calls
 * pass on. Both transfers build their word with CommandWord and send it low byte first.
 */
#include "kiv_core/device/korjtag/KorJTAGDevice.h"

#include <stdlib.h>

#include <algorithm>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "kiv_core/kiv_core_utils/load_shared_library/FactoryDynamicLinking.h"

namespace kiv_core {

namespace {

constexpr char kSource[] = "kiv_core/device/korjtag/KorJTAGDevice";
constexpr char kLibrary[] = "libftd2xx.so";

constexpr unsigned kReadOperation = 2;
constexpr unsigned kWriteOperation = 0;
constexpr uint32_t kCommandWordBytes = 8;
// The first two characters of "0xA0" announce a read to the adapter.
constexpr uint32_t kJtag2HostBytes = 2;
// Where a read's reply goes; its bytes are not handed back, only their count.
constexpr uint32_t kReceiveBytes = 8;

// "korjtag_3" gives 3 and "x_0x10" gives 16. Only the first underscore splits the name, so "a_b_2"
// leaves "b_2", which does not start with a number and gives 0.
uint32_t FtdiIndexOf(const std::string &name) {
  size_t underscore = name.find('_');
  const std::string number = underscore == std::string::npos ? name : name.substr(underscore + 1);
  return static_cast<uint32_t>(strtoul(number.c_str(), nullptr, 0));
}

// Shifting instead of copying memory keeps the byte order the same on any host: bit 48 of the word
// lands in bytes[6] as 0x01.
void StoreLittleEndian(uint64_t word, uint8_t (&bytes)[kCommandWordBytes]) {
  for (uint32_t i = 0; i < kCommandWordBytes; ++i) bytes[i] = static_cast<uint8_t>(word >> (8 * i));
}

}  // namespace

KorJTAGDevice::KorJTAGDevice(std::string &name, eCommunicationType type)
    : Device(name, type), m_uiFtdiIndex(FtdiIndexOf(name)) {}

KorJTAGDevice::~KorJTAGDevice() = default;

// ThrowKivError does not return, so this body and the three after it need no return value.
int KorJTAGDevice::Read(unsigned, unsigned, unsigned *) {
  ThrowKivError(KIV_LOCATION(kSource), "CrSpace Read is not implemented for JTAG Device!\n");
}

int KorJTAGDevice::Write(unsigned, unsigned, unsigned *) {
  ThrowKivError(KIV_LOCATION(kSource), "CrSpace Write is not implemented for JTAG Device!\n");
}

int KorJTAGDevice::AccessRegisterSend(unsigned *, unsigned, unsigned, int &) {
  ThrowKivError(KIV_LOCATION(kSource), "AccessRegister is not implemented for JTAG Device!\n");
}

int KorJTAGDevice::AccessRegisterGet(unsigned *, unsigned, unsigned, int &) {
  ThrowKivError(KIV_LOCATION(kSource), "AccessRegister is not implemented for JTAG Device!\n");
}

void KorJTAGDevice::LoadDynamicFunctions() {
  // Deleting the old loader frees the library its functions came from.
  m_oFunctions = Functions{};
  m_poDynamicLinking = FactoryDynamicLinking::GetInstance();
  DynamicLinking &loader = *m_poDynamicLinking;
  loader.LoadDynamicLibrary(kLibrary);
  // Resolved into a local first: if a lookup throws halfway, m_oFunctions stays all null and
  // RequireLoaded keeps refusing calls.
  Functions resolved;
  resolved.m_pfnRead = loader.GetFunction<d2xx::ReadFn>("FT_Read", false);
  resolved.m_pfnWrite = loader.GetFunction<d2xx::WriteFn>("FT_Write", false);
  resolved.m_pfnOpen = loader.GetFunction<d2xx::OpenFn>("FT_Open", false);
  resolved.m_pfnClose = loader.GetFunction<d2xx::CloseFn>("FT_Close", false);
  resolved.m_pfnSetTimeouts = loader.GetFunction<d2xx::SetTimeoutsFn>("FT_SetTimeouts", false);
  resolved.m_pfnSetFlowControl = loader.GetFunction<d2xx::SetFlowControlFn>("FT_SetFlowControl", false);
  resolved.m_pfnSetBitMode = loader.GetFunction<d2xx::SetBitModeFn>("FT_SetBitMode", false);
  resolved.m_pfnResetDevice = loader.GetFunction<d2xx::ResetDeviceFn>("FT_ResetDevice", false);
  resolved.m_pfnPurge = loader.GetFunction<d2xx::PurgeFn>("FT_Purge", false);
  resolved.m_pfnSetUSBParameters = loader.GetFunction<d2xx::SetUSBParametersFn>("FT_SetUSBParameters", false);
  resolved.m_pfnSetChars = loader.GetFunction<d2xx::SetCharsFn>("FT_SetChars", false);
  resolved.m_pfnSetLatencyTimer = loader.GetFunction<d2xx::SetLatencyTimerFn>("FT_SetLatencyTimer", false);
  m_oFunctions = resolved;
}

// One pointer stands for all twelve, because LoadDynamicFunctions publishes them together or not
// at all.
void KorJTAGDevice::RequireLoaded() const {
  if (!m_oFunctions.m_pfnRead)
    ThrowKivError(KIV_LOCATION(kSource), "The FTDI library functions are not loaded\n");
}

d2xx::Status KorJTAGDevice::Open() {
  RequireLoaded();
  return m_oFunctions.m_pfnOpen(m_uiFtdiIndex, &m_pvHandle);
}

d2xx::Status KorJTAGDevice::Close() {
  RequireLoaded();
  return m_oFunctions.m_pfnClose(m_pvHandle);
}

d2xx::Status KorJTAGDevice::ConfigureDevice() {
  RequireLoaded();
  m_oFunctions.m_pfnResetDevice(m_pvHandle);
  m_oFunctions.m_pfnPurge(m_pvHandle, 3);  // receive and transmit buffers
  m_oFunctions.m_pfnSetUSBParameters(m_pvHandle, 65536, 65536);
  m_oFunctions.m_pfnSetChars(m_pvHandle, 0, 0, 0, 0);  // event and error characters off
  // Milliseconds for reads and writes: a later Read whose reply falls short ends after about half
  // a second with a smaller count.
  m_oFunctions.m_pfnSetTimeouts(m_pvHandle, 500, 500);
  // One millisecond makes the chip pass on a partly filled packet quickly, which matters for
  // replies of a few bytes.
  m_oFunctions.m_pfnSetLatencyTimer(m_pvHandle, 1);
  m_oFunctions.m_pfnSetFlowControl(m_pvHandle, 0x200, 0, 0);  // DTR/DSR
  m_oFunctions.m_pfnSetBitMode(m_pvHandle, 0, 0);             // reset
  return m_oFunctions.m_pfnSetBitMode(m_pvHandle, 0, 2);      // MPSSE
}

// Operation 2, address 0x10 and data 0x1234 give 0x0001123400000402: 0x10 shifted by 6 is 0x400,
// plus 2. On the wire that is 02 04 00 00 34 12 01 00. The data must be widened before its shift,
// since shifting a 32-bit value by 32 is undefined.
uint64_t KorJTAGDevice::CommandWord(unsigned operation, unsigned address, unsigned data) {
  return (operation & 0x3u) | static_cast<uint64_t>(address & 0xFFFFu) << 6 |
         static_cast<uint64_t>(data & 0xFFFFu) << 32 | uint64_t{1} << 48;
}

unsigned KorJTAGDevice::Read(unsigned address, unsigned data, unsigned count) {
  RequireLoaded();
  uint8_t jtag2host[kJtag2HostBytes] = {'0', 'x'};
  uint32_t written = 0;
  m_oFunctions.m_pfnWrite(m_pvHandle, jtag2host, kJtag2HostBytes, &written);
  Logger::GetInstance(KIV_LOCATION(kSource)).Debug("JTAG2HOST CMD Sent, bytes written " + std::to_string(written));

  uint8_t command[kCommandWordBytes];
  StoreLittleEndian(CommandWord(kReadOperation, address, data), command);
  // Cleared so that a write which fails without setting the count does not log the previous one.
  written = 0;
  m_oFunctions.m_pfnWrite(m_pvHandle, command, kCommandWordBytes, &written);
  Logger::GetInstance(KIV_LOCATION(kSource)).Debug("read register cmd sent, bytes written " + std::to_string(written));

  uint8_t received[kReceiveBytes] = {};
  uint32_t returned = 0;
  // The cap keeps the library inside `received`: a count of 20 asks for 8. A failure is logged,
  // and whatever count the library stored, or 0, is still returned.
  d2xx::Status status = m_oFunctions.m_pfnRead(m_pvHandle, received, std::min<uint32_t>(count, kReceiveBytes), &returned);
  if (status != d2xx::kOk)
    Logger::GetInstance(KIV_LOCATION(kSource)).Error("KORJTAG read failed with error code" + std::to_string(status));
  return returned;
}

unsigned KorJTAGDevice::Write(unsigned address, unsigned data, unsigned length) {
  RequireLoaded();
  uint8_t command[kCommandWordBytes];
  StoreLittleEndian(CommandWord(kWriteOperation, address, data), command);
  uint32_t written = 0;
  // `length` counts bytes of the command word, not of `data`. A length of 4 sends just the
  // operation and address half, leaving out the data bits and bit 48; 8 or more sends the whole
  // word.
  d2xx::Status status = m_oFunctions.m_pfnWrite(m_pvHandle, command, std::min<uint32_t>(length, kCommandWordBytes), &written);
  if (status != d2xx::kOk)
    Logger::GetInstance(KIV_LOCATION(kSource)).Error("KORJTAG write failed with error code" + std::to_string(status));
  return written;
}

}  // namespace kiv_core

// The object comes from new and no pointer to it is kept here, so the caller takes ownership.
kiv_core::Device *CreateKorJTAGDevice(std::string &name, eCommunicationType type) {
  return new kiv_core::KorJTAGDevice(name, type);
}
