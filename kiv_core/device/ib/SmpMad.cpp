/*
 * Sends Set and Get SMPs through the shared libibmad binding. Both pass the reply pointer and MAD
 * status to Outcome, which logs a failure and lets ReduceStatus form the result.
 */
#include "kiv_core/device/ib/SmpMad.h"

#include "kiv_core/kiv_core_utils/Logger.h"

namespace {
constexpr char kSource[] = "kiv_core/device/ib/SmpMad";
}  // namespace

SmpMad::SmpMad(std::shared_ptr<LibIBMadWrapper> &binding) : BaseMad(binding) {}

uint32_t SmpMad::Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                     uint32_t modifier) {
  int status = -1;
  const uint8_t *reply =
      m_poLibIBMadWrapper->SmpSetStatusVia(buffer, attribute, modifier, timeout, &status);
  return Outcome(reply, status);
}

uint32_t SmpMad::Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                     uint32_t modifier) {
  int status = -1;
  const uint8_t *reply =
      m_poLibIBMadWrapper->SmpQueryStatusVia(buffer, attribute, modifier, timeout, &status);
  return Outcome(reply, status);
}

uint32_t SmpMad::Outcome(const uint8_t *reply, int status) {
  // Success needs both a reply and no positive status; the initial -1, left when no status was
  // written, does not count as an error by itself.
  if (!(reply && status <= 0)) {
    kiv_core::Logger::GetInstance(KIV_LOCATION(kSource)).Warning("SMP MAD Failed");
  }
  return ReduceStatus(reply, status);
}
