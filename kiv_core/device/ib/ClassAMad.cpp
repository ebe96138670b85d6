/*
 * Logs and sends a class 0xA register-access MAD through the shared binding, then reduces the
 * outcome to one status; reads and writes take the same path.
 */
#include "kiv_core/device/ib/ClassAMad.h"

#include <string>

#include "kiv_core/kiv_core_utils/Logger.h"

namespace {
constexpr char kSource[] = "kiv_core/device/ib/ClassAMad";
}  // namespace

ClassAMad::ClassAMad(std::shared_ptr<LibIBMadWrapper> &binding) : BaseMad(binding) {}

uint32_t ClassAMad::Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                        uint32_t modifier) {
  kiv_core::Logger &log = kiv_core::Logger::GetInstance(KIV_LOCATION(kSource));
  log.Debug("Sending Class 0xA AccessRegister MAD");
  log.Debug("Method: SET");
  log.Debug("Attribute ID: " + log.Hexify(static_cast<int>(attribute)));
  log.Debug("Attribute Modifier: " + log.Hexify(static_cast<int>(modifier)));
  log.Debug("Timeout: " + std::to_string(timeout));
  // Stays -1 when the call reports no status, so that ReduceStatus then judges by the reply
  // pointer alone.
  int status = -1;
  const uint8_t *reply =
      m_poLibIBMadWrapper->ClassARegAccess(buffer, timeout, attribute, modifier, &status);
  return ReduceStatus(reply, status);
}

uint32_t ClassAMad::Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                        uint32_t modifier) {
  // Delegating means the debug log says SET for reads too.
  return Set(buffer, timeout, attribute, modifier);
}
