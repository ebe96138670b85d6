/*
 * Turns a payload, an attribute and a modifier into one vendor MAD on the shared binding. Set and
 * Get differ only in the method: each fills a call structure on its own stack and sends it by the
 * path that sees just a reply or none. A caller that must tell a refusal by the device from
 * silence fills the structure with SetVendorCall and sends it with SendVendorCallWithStatus
 * instead.
 */
#include "kiv_core/device/ib/GmpMad.h"

#include <cstring>
#include <string>

#include "kiv_core/kiv_core_utils/Logger.h"
#include "packets/m_err_codes.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/GmpMad";

kiv_core::Logger &Log(const std::string &location) {
  return kiv_core::Logger::GetInstance(location);
}

}  // namespace

GmpMad::GmpMad(std::shared_ptr<LibIBMadWrapper> &binding) : BaseMad(binding) {}

void GmpMad::SetVendorCall(eAccessMethod method, uint32_t management_class, uint32_t timeout,
                           uint32_t attribute, uint32_t modifier, ib_vendor_call_t &call) {
  // Set and Get pass in an uninitialised structure, so a field not assigned below would otherwise
  // go out with whatever the stack held.
  memset(&call, 0, sizeof call);
  call.method = static_cast<unsigned>(method);
  call.mgmt_class = management_class;
  call.timeout = timeout;
  call.attrid = attribute;
  call.mod = modifier;
  call.oui = kOui;
  Log(KIV_LOCATION(kSource))
      .Info("Set vendor call: Method: " + std::to_string(call.method) +
            ", Management class: " + std::to_string(call.mgmt_class) +
            ", Attribute ID: " + std::to_string(call.attrid) + ", OUI: " +
            std::to_string(call.oui) + ", Timeout: " + std::to_string(call.timeout));
}

uint32_t GmpMad::SendVendorCall(kiv_core::MadBuffer &buffer, ib_vendor_call_t &call) {
  Log(KIV_LOCATION(kSource)).Debug("Sending GMP MAD.");
  return m_poLibIBMadWrapper->IBVendorCall(buffer, &call) ? 0 : ME_MAD_SEND_FAILED;
}

uint32_t GmpMad::SendVendorCallWithStatus(kiv_core::MadBuffer &buffer, ib_vendor_call_t &call,
                                          int &register_status) {
  Log(KIV_LOCATION(kSource)).Debug("Sending GMP MAD.");
  // No MAD status is negative, so -1 still standing after the call means that none was reported.
  int status = -1;
  const bool replied = m_poLibIBMadWrapper->IBVendorCallStatusVia(buffer, &call, &status) != nullptr;
  // libibmad hands back no reply for a MAD answered with a non-zero MAD status, but it does
  // report that status: such a MAD was answered, and its status is the device's refusal.
  if (!replied && status <= 0) return ME_MAD_SEND_FAILED;
  // A clean reply does not reset `register_status`, so the caller clears it beforehand. The 0
  // returned below means answered, not accepted: a refusal shows only in `register_status`.
  if (status > 0) register_status = m_poLibIBMadWrapper->TranslateMadStatusToRegStatus(status);
  return 0;
}

uint32_t GmpMad::Set(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                     uint32_t modifier) {
  Log(KIV_LOCATION(kSource)).Debug("Creating IB Vendor Call structure for GMP set operation.");
  ib_vendor_call_t call;
  SetVendorCall(REG_ACCESS_METHOD_SET, kVendorClass, timeout, attribute, modifier, call);
  return SendVendorCall(buffer, call);
}

uint32_t GmpMad::Get(kiv_core::MadBuffer &buffer, uint32_t timeout, uint32_t attribute,
                     uint32_t modifier) {
  Log(KIV_LOCATION(kSource)).Debug("Creating IB Vendor Call structure for GMP get operation.");
  ib_vendor_call_t call;
  SetVendorCall(REG_ACCESS_METHOD_GET, kVendorClass, timeout, attribute, modifier, call);
  return SendVendorCall(buffer, call);
}
