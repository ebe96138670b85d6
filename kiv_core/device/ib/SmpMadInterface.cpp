/*
 * Wraps the caller's block in a temporary SmpMadBuffer, sends it through a per-call SmpMad, and
 * copies the payload back over the same bytes.
 */
#include "kiv_core/device/ib/SmpMadInterface.h"

#include "kiv_core/device/ib/SmpMad.h"
#include "kiv_core/device/ib/SmpMadBuffer.h"

namespace kiv_core {

SmpMadInterface::SmpMadInterface(std::shared_ptr<LibIBMadWrapper> &binding)
    : m_uiSmpDataSize(SmpMadBuffer::kPayloadSize), m_poLibIBMadWrapper(binding) {}

uint32_t SmpMadInterface::SendSmp(uint8_t *data, uint32_t attribute, uint32_t modifier,
                                  eAccessMethod method) {
  SmpMadBuffer buffer;
  // Both copies skip a null `data`, so the sender then starts from the zeroed payload.
  buffer.SetBufferData(data, m_uiSmpDataSize);
  SmpMad sender(m_poLibIBMadWrapper);
  const uint32_t status = method == REG_ACCESS_METHOD_SET
                              ? sender.Set(buffer, 0, attribute, modifier)
                              : sender.Get(buffer, 0, attribute, modifier);
  buffer.GetBufferData(data, m_uiSmpDataSize);
  return status;
}

}  // namespace kiv_core
