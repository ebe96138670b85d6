/*
 * Supplies the sending step of a framed register access: the base class builds and unpacks the
 * buffer, while each hook passes it to a short-lived ClassAMad on the shared binding.
 */
#include "kiv_core/device/ib/AccessRegisterMadClassA.h"

#include "kiv_core/device/ib/ClassAMad.h"

AccessRegisterMadClassA::AccessRegisterMadClassA(std::shared_ptr<LibIBMadWrapper> &binding)
    : AccessRegisterMad(binding, 0x0A) {
  Init(MAD_TYPE_CLASS_A);
}

uint32_t AccessRegisterMadClassA::SetAccessRegisterMad(kiv_core::MadBuffer &buffer) {
  ClassAMad sender(m_poLibIBMadWrapper);
  return sender.Set(buffer, m_uiTimeout, m_uiAttribute, m_uiModifier);
}

uint32_t AccessRegisterMadClassA::GetAccessRegisterMad(kiv_core::MadBuffer &buffer) {
  ClassAMad sender(m_poLibIBMadWrapper);
  return sender.Get(buffer, m_uiTimeout, m_uiAttribute, m_uiModifier);
}
