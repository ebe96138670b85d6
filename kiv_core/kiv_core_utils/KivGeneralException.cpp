#include "kiv_core/kiv_core_utils/KivGeneralException.h"

#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {

KivGeneralException::KivGeneralException(const std::string &message, int code)
    : m_oMessage(message), m_iErrorCode(code) {}

const char *KivGeneralException::what() const noexcept { return m_oMessage.c_str(); }

int KivGeneralException::GetErrorCode() const { return m_iErrorCode; }

void ThrowKivError(const std::string &location, const std::string &message) {
  Logger::GetInstance(location).Error(message);
  throw KivGeneralException(message, 0);
}

}  // namespace kiv_core
