// The object layer's exception: a message and an integer code.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_KIVGENERALEXCEPTION_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_KIVGENERALEXCEPTION_H

#include <exception>
#include <string>

namespace kiv_core {

class KivGeneralException : public std::exception {
 public:
  KivGeneralException(const std::string &message, int code);
  ~KivGeneralException() override = default;
  const char *what() const noexcept override;
  int GetErrorCode() const;

 private:
  std::string m_oMessage;
  int m_iErrorCode;
};

// Logs `message` at Error with `location` as the tag, then throws it as a
// KivGeneralException with code 0: the object layer's way of reporting a fault.
[[noreturn]] void ThrowKivError(const std::string &location, const std::string &message);

}  // namespace kiv_core

#endif
