/*
 * Carries register reads and writes to a switch through function pointers looked up at run time.
 * Read and Write differ only in the command they hand to SendRegister, which runs the library's
 * init, fills the two records, makes the raw call and passes its result to ParseErrorCode. The
 * pointers are the shared state: they must be resolved before the first init call, which the
 * constructor makes. Failures leave as exceptions, except in the size query, which falls back to a
 * default.
 */
#include "kiv_core/device/tarnvale_os/TarnvaleOSRegAccess.h"

#include <limits.h>
#include <string.h>

#include <string>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

constexpr char kSource[] = "kiv_core/device/tarnvale_os/TarnvaleOSRegAccess";
constexpr int kBytesPerWord = 4;

// Register statuses of a refused raw access.
constexpr int kStatusBadParameter = 265;
constexpr int kStatusMethodNotSupported = 264;
constexpr int kStatusUnknownError = 268;
constexpr int kResultBadParameter = 4;
constexpr int kResultMethodNotSupported = 11;

}  // namespace

// The order matters: the name must be set before the library is loaded, and Initialise calls
// through m_pfInit, which is null until the symbols are resolved.
TarnvaleOSRegAccess::TarnvaleOSRegAccess(unsigned char software_id) : BaseTarnvaleOS(software_id) {
  SetDynamicLibraryName(TARNVALE_OS_REG_ACCESS_LIBRARY);
  InitDynamicLibrary();
  Initialise();
}

TarnvaleOSRegAccess::~TarnvaleOSRegAccess() {
  if (m_pfDeinit) m_pfDeinit();
}

void TarnvaleOSRegAccess::InitDynamicFunctions() {
  m_pfInit = m_poDynamicLinking->GetFunction<hollin_access_reg_init_fn>("hollin_access_reg_init", false);
  m_pfDeinit = m_poDynamicLinking->GetFunction<hollin_access_reg_deinit_fn>("hollin_access_reg_deinit", false);
  m_pfRaw = m_poDynamicLinking->GetFunction<hollin_access_reg_raw_fn>("hollin_access_reg_raw", false);
  // The one lookup passed true; its pointer may stay null, so GetRegisterMaximumSize tests it
  // before calling.
  m_pfMaxSize = m_poDynamicLinking->GetFunction<hollin_access_reg_max_size_fn>("hollin_access_reg_max_size", true);
}

void TarnvaleOSRegAccess::Initialise() {
  if (m_pfInit(HOLLIN_ACCESS_REG_INIT_UNIT, nullptr, 0) == 0) return;
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Info("Failed to initialize the tarnvale os reg access");
  kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Failed to initialize the tarnvale os reg access\n");
}

int TarnvaleOSRegAccess::Write(unsigned *data, unsigned size, unsigned register_id, int &status) {
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Info("Send a register data");
  return SendRegister(HOLLIN_ACCESS_CMD_SET, data, size, register_id, status);
}

int TarnvaleOSRegAccess::Read(unsigned *data, unsigned size, unsigned register_id, int &status) {
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Info("Get a register data");
  return SendRegister(HOLLIN_ACCESS_CMD_GET, data, size, register_id, status);
}

int TarnvaleOSRegAccess::SendRegister(hollin_access_cmd command, unsigned *data, unsigned size,
                                      unsigned register_id, int &status) {
  // Init runs again before every access, so a read or write can also throw here, in which case
  // status is left unwritten.
  Initialise();
  ku_raw_reg raw;
  hollin_reg_meta meta;
  SetRegisterMessage(command, data, size, raw, meta);
  int result = m_pfRaw(&raw, &meta, HOLLIN_ACCESS_REG_RAW_COUNT, register_id, nullptr, nullptr);
  // Throws on any nonzero result, so the return below is reached only with 0.
  ParseErrorCode(result, status);
  return result;
}

void TarnvaleOSRegAccess::SetRegisterMessage(hollin_access_cmd command, unsigned *data, unsigned size,
                                             ku_raw_reg &raw, hollin_reg_meta &meta) {
  memset(&raw, 0, sizeof raw);
  // The library works on the caller's memory directly, so it must stay valid for the whole call
  // and a GET overwrites it.
  raw.buff = data;
  raw.size = static_cast<uint16_t>(size);
  // Padding included, so no stray byte reaches the library.
  memset(&meta, 0, sizeof meta);
  meta.access_cmd = static_cast<uint32_t>(command);
  meta.dev_id = m_ucSoftwareID;
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Info("Register size: " + std::to_string(size) + ", Access command: " +
            std::to_string(static_cast<int>(command)) +
            ", Software ID: " + std::to_string(static_cast<unsigned>(m_ucSoftwareID)));
}

// Status is assigned before the throw, so a caller that catches the exception can still read it:
// result 4 gives 265, 11 gives 264, and 7, for example, gives 268. On success status keeps the
// caller's value.
void TarnvaleOSRegAccess::ParseErrorCode(int result, int &status) {
  if (result == 0) return;
  if (result == kResultBadParameter)
    status = kStatusBadParameter;
  else if (result == kResultMethodNotSupported)
    status = kStatusMethodNotSupported;
  else
    status = kStatusUnknownError;
  kiv_core::ThrowKivError(KIV_LOCATION(kSource), "Return value: " + std::to_string(result) +
                                                     "Register status: " + std::to_string(status) + "\n");
}

int TarnvaleOSRegAccess::GetRegisterMaximumSize() {
  if (!m_pfMaxSize) return kDefaultMaximumSize;
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Debug("Get the maximum register size");
  unsigned int words = 0;
  if (m_pfMaxSize(m_ucSoftwareID, &words) != 0) return kDefaultMaximumSize;
  // A count beyond what an int can hold in bytes stays at the largest whole word that fits.
  constexpr unsigned int kMaxWords = INT_MAX / kBytesPerWord;
  // 11 words give 44 bytes; counts from 536870911 up all give 2147483644, so the cast never turns
  // negative.
  return static_cast<int>((words < kMaxWords ? words : kMaxWords) * kBytesPerWord);
}
