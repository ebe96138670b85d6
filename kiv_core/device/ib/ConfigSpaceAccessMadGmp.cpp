/*
 * Carries the packets cut by the base class as vendor calls: each Set or Get builds a GmpMad on
 * the shared binding, sends one MAD and returns its status, so no state passes between packets.
 */
#include "kiv_core/device/ib/ConfigSpaceAccessMadGmp.h"

#include "kiv_core/device/ib/GmpMad.h"

namespace {
constexpr uint32_t kAttribute = 0x50;
}  // namespace

ConfigSpaceAccessMadGmp::ConfigSpaceAccessMadGmp(std::shared_ptr<LibIBMadWrapper> &binding)
    : ConfigSpaceAccessMad(binding, 224, 56, 18) {
  Init(MAD_TYPE_GMP);
}

uint32_t ConfigSpaceAccessMadGmp::SetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer,
                                                          uint32_t modifier) {
  GmpMad sender(m_poLibIBMadWrapper);
  // The 0 is the timeout; libibmad then falls back to the port's own.
  return sender.Set(buffer, 0, kAttribute, modifier);
}

uint32_t ConfigSpaceAccessMadGmp::GetConfigSpaceAccessMad(kiv_core::MadBuffer &buffer,
                                                          uint32_t modifier) {
  GmpMad sender(m_poLibIBMadWrapper);
  return sender.Get(buffer, 0, kAttribute, modifier);
}
