/*
 * Runs one register access from start to end and leaves only the sending to subclasses. Read and
 * Write differ just in the method they pass to ReadWriteOperationWrapper, which sets the port
 * time-out, frames the data, calls the subclass's Get or Set hook and unpacks the same buffer. The
 * reply therefore replaces the request in place.
 */
#include "kiv_core/device/ib/AccessRegisterMad.h"

#include <cstdlib>

#include "kiv_core/device/ib/AccessRegisterMadBuffer.h"
#include "packets/m_err_codes.h"

namespace {
constexpr uint32_t kAccessRegisterAttribute = 0xFF52;
constexpr uint32_t kLongRegister = 0x9062;
constexpr uint32_t kDefaultTimeout = 1000;
constexpr uint32_t kLongTimeout = 8000;
constexpr uint32_t kExtendedTimeout = 8000000;
}  // namespace

uint32_t RegisterAccessTimeout(uint32_t register_id) {
  if (register_id != kLongRegister) return kDefaultTimeout;
  return getenv("MCC_EXT_TIMEOUT") ? kExtendedTimeout : kLongTimeout;
}

AccessRegisterMad::AccessRegisterMad(std::shared_ptr<LibIBMadWrapper> &binding,
                                     uint32_t tlv_class)
    : m_eMadType(MAD_TYPE_SMP),
      m_uiAttribute(kAccessRegisterAttribute),
      m_uiModifier(0),
      m_uiTlvClass(tlv_class),
      m_uiTimeout(0),
      m_poLibIBMadWrapper(binding) {}

AccessRegisterMad::~AccessRegisterMad() = default;

uint32_t AccessRegisterMad::Write(uint32_t *data, uint32_t size, uint32_t register_id,
                                  int &status) {
  return ReadWriteOperationWrapper(data, size, register_id, status, REG_ACCESS_METHOD_SET);
}

uint32_t AccessRegisterMad::Read(uint32_t *data, uint32_t size, uint32_t register_id,
                                 int &status) {
  return ReadWriteOperationWrapper(data, size, register_id, status, REG_ACCESS_METHOD_GET);
}

// The base class answers no to both capability questions without sending a MAD.
bool AccessRegisterMad::IsGmpSupported(eAccessMethod) { return false; }

bool AccessRegisterMad::IsClassASupported(eAccessMethod) { return false; }

uint32_t AccessRegisterMad::ReadWriteOperationWrapper(uint32_t *data, uint32_t size,
                                                      uint32_t register_id, int &status,
                                                      int method) {
  // The time-out is set on the shared binding and is not put back afterwards, so each access has
  // to set its own before it sends.
  m_poLibIBMadWrapper->SetMadTimeout(RegisterAccessTimeout(register_id));
  kiv_core::AccessRegisterMadBuffer buffer;
  buffer.InitOperationTLV(static_cast<eAccessMethod>(method), register_id, size, m_uiTlvClass);
  if (buffer.Serialize(data, size) != ME_OK) return ME_BAD_PARAMS;
  uint32_t result = ME_MAD_METHOD_NOT_SUPP;
  if (method == REG_ACCESS_METHOD_SET) {
    result = SetAccessRegisterMad(buffer);
  } else if (method == REG_ACCESS_METHOD_GET) {
    result = GetAccessRegisterMad(buffer);
  }
  // The result can be dropped because Serialize has already accepted the same size for the same
  // payload area.
  buffer.Deserialize(data, size, status);
  return result;
}
