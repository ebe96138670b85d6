/*
 * Carries the packets cut by the base class as SMPs: each Set or Get builds an SmpMad on the
 * shared binding, sends one MAD and returns the sender's status unchanged.
 */
#include "kiv_core/device/ib/ConfigSpaceAccessMadSmp.h"

#include "kiv_core/device/ib/SmpMad.h"

namespace {
constexpr uint32_t kAttribute = 0xFF50;
}  // namespace

ConfigSpaceAccessMadSmp::ConfigSpaceAccessMadSmp(std::shared_ptr<LibIBMadWrapper> &binding)
    : ConfigSpaceAccessMad(binding, 56, 14, 4) {
  // The base constructor takes the three limits but no MAD type, so the type is stored here.
  Init(MAD_TYPE_SMP);
}

uint32_t ConfigSpaceAccessMadSmp::SetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer,
                                                          uint32_t modifier) {
  SmpMad sender(m_poLibIBMadWrapper);
  return sender.Set(buffer, 0, kAttribute, modifier);
}

uint32_t ConfigSpaceAccessMadSmp::GetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer,
                                                          uint32_t modifier) {
  SmpMad sender(m_poLibIBMadWrapper);
  return sender.Get(buffer, 0, kAttribute, modifier);
}
