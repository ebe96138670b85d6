#include "kiv_core/kiv_core_utils/KivGeneralException.h"

#include <errno.h>

#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {

KivGeneralException::KivGeneralException(const std::string &message, int code)
    : m_oMessage(message), m_iErrorCode(code) {}

const char *KivGeneralException::what() const noexcept { return m_oMessage.c_str(); }

int KivGeneralException::GetErrorCode() const { return m_iErrorCode; }

// The caller's errno stays for whoever catches the error: the log's own writes do not
// replace the cause of a failed system call.
void ThrowKivError(const std::string &location, const std::string &message) {
  const int error = errno;
  Logger::GetInstance(location).Error(message);
  KivGeneralException failure(message, 0);
  errno = error;
  throw failure;
}

}  // namespace kiv_core
