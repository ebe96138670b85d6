/*
 * Reads and writes configuration space through functions resolved from a library, converting byte
 * order in the caller's own buffer. Construction loads the library and initialises the access, and
 * destruction undoes the initialisation. Each transfer first passes LogRequest, which also rejects
 * a missing buffer; a read then converts after the library call and a write before it.
 */
#include "kiv_core/device/tarnvale_os/TarnvaleOSCRSpace.h"

#include <limits.h>

#include <string>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace {

constexpr char kSource[] = "kiv_core/device/tarnvale_os/TarnvaleOSCRSpace";

}  // namespace

TarnvaleOSCRSpace::TarnvaleOSCRSpace(unsigned char software_id) : BaseTarnvaleOS(software_id) {
  // The name must be set before the load that uses it. The base class's loading method then
  // reaches the InitDynamicFunctions of this class, because the base part is already complete when
  // this body runs.
  SetDynamicLibraryName(TARNVALE_OS_CR_SPACE_LIBRARY);
  InitDynamicLibrary();
  IsCRSpaceEnabled();
}

TarnvaleOSCRSpace::~TarnvaleOSCRSpace() {
  // Runs before the base class's members are destroyed, so the library is still loaded.
  if (m_pfDeinit) m_pfDeinit();
}

void TarnvaleOSCRSpace::InitDynamicFunctions() {
  m_pfInit = m_poDynamicLinking->GetFunction<hollin_cr_access_init_fn>("hollin_cr_access_init", false);
  m_pfDeinit = m_poDynamicLinking->GetFunction<hollin_cr_access_deinit_fn>("hollin_cr_access_deinit", false);
  m_pfRead = m_poDynamicLinking->GetFunction<hollin_cr_access_rw_fn>("hollin_cr_access_read", false);
  m_pfWrite = m_poDynamicLinking->GetFunction<hollin_cr_access_rw_fn>("hollin_cr_access_write", false);
}

void TarnvaleOSCRSpace::IsCRSpaceEnabled() {
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Info("Check if CR Space access is supported");
  // This call is the initialisation itself, not just a query. When it fails in the constructor,
  // the destructor does not run and no deinitialisation follows.
  if (m_pfInit() != 0) kiv_core::ThrowKivError(KIV_LOCATION(kSource), "CR Space access is unsupported\n");
}

int TarnvaleOSCRSpace::Read(unsigned address, unsigned length, unsigned *data) {
  LogRequest(address, length, data);
  // The library takes the buffer before the length, the reverse of this method's own order.
  WarnOnResult("read", m_pfRead(m_ucSoftwareID, address, data, length));
  ReverseWords(length, data);
  return static_cast<int>(length);
}

int TarnvaleOSCRSpace::Write(unsigned address, unsigned length, unsigned *data) {
  LogRequest(address, length, data);
  // Converts in place, so a caller that sends the same buffer again must fill it anew.
  ReverseWords(length, data);
  WarnOnResult("write", m_pfWrite(m_ucSoftwareID, address, data, length));
  return static_cast<int>(length);
}

void TarnvaleOSCRSpace::LogRequest(unsigned address, unsigned length, const unsigned *data) {
  if (length > 0 && !data) kiv_core::ThrowKivError(KIV_LOCATION(kSource), "No buffer for the CR Space access\n");
  // The first word is shown only when the buffer holds one.
  unsigned first = length >= sizeof(unsigned) ? data[0] : 0;
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Info("Memory address: " + std::to_string(address) + "Length: " + std::to_string(length) +
            "Requested data to read: " + std::to_string(first));
}

void TarnvaleOSCRSpace::ReverseWords(unsigned length, unsigned *data) {
  // Also protects the dereference below: LogRequest lets a null buffer through when the length is
  // 0.
  if (length < sizeof(unsigned)) return;
  // Whole words only; a length beyond INT_MAX cannot be a real buffer's.
  int bytes = length > INT_MAX ? INT_MAX : static_cast<int>(length);
  m_poOperatingSystemAPI->LittleToBig32(*data, bytes);
}

void TarnvaleOSCRSpace::WarnOnResult(const char *operation, int result) {
  if (result == 0) return;
  kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
      .Warning(std::string("CR Space ") + operation + " returned: " + std::to_string(result));
}
