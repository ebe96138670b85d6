#include "kiv_core/device/ib/AccessRegisterMadSmp.h"

#include "kiv_core/device/ib/SmpMad.h"

AccessRegisterMadSmp::AccessRegisterMadSmp(std::shared_ptr<LibIBMadWrapper> &binding)
    : AccessRegisterMad(binding, 1) {
  Init(MAD_TYPE_SMP);
}

uint32_t AccessRegisterMadSmp::SetAccessRegisterMad(kiv_core::MadBuffer &buffer) {
  SmpMad sender(m_poLibIBMadWrapper);
  return sender.Set(buffer, m_uiTimeout, m_uiAttribute, m_uiModifier);
}

// The device reads the operation TLV; the MAD itself is a SubnSet either way.
uint32_t AccessRegisterMadSmp::GetAccessRegisterMad(kiv_core::MadBuffer &buffer) {
  SmpMad sender(m_poLibIBMadWrapper);
  return sender.Set(buffer, m_uiTimeout, m_uiAttribute, m_uiModifier);
}
