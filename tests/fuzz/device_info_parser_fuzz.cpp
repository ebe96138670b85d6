// Feeds arbitrary bytes to the device-information file parser as the file of one id and
// reads every kind of field from the result. Parsing failures are KivGeneralException and
// shape faults Json::LogicError; anything else, or a crash, is a finding.
#include <json/json.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "kiv_core/device/device_info/DeviceInfoKeys.h"
#include "kiv_core/device/device_info/parsers/DeviceInfoJsonParser.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"

namespace {

template <typename Read>
void Attempt(Read read) {
  try {
    read();
  } catch (const kiv_core::KivGeneralException &) {
  } catch (const Json::LogicError &) {
  }
}

}  // namespace

// The system's JSON library is built without frame pointers, so the sanitizer's fast
// unwinder records a different, partly random stack for nearly every allocation made inside
// it, and its store of allocation stacks grows without bound over a long run. Two frames
// still name the call site of an allocation.
extern "C" const char *__asan_default_options() { return "malloc_context_size=2"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream input(std::string(reinterpret_cast<const char *>(data), size));
  try {
    kiv_core::DeviceInfoJsonParser parser("0x3109", input);
    Attempt([&] { parser.GetFieldValueAsString(oDeviceNameField, oGeneralInfoAttribute); });
    Attempt([&] { parser.GetFieldValueAsString(oDeviceTypeField, oGeneralInfoAttribute); });
    Attempt([&] { parser.GetFieldValueAsInt(oDeviceSeriesIndexField, oGeneralInfoAttribute); });
    Attempt([&] { parser.GetFieldValueAsBool(oIsSecuredField, oGeneralInfoAttribute); });
    Attempt([&] { parser.GetFieldValueAsVector(oPCIDeviceIDField, oGeneralInfoAttribute); });
    Attempt([&] { parser.GetFieldValueAsInt(oCmdPtrAddress, oWyrcrIcmdInfoAttribute); });
  } catch (const kiv_core::KivGeneralException &) {
  } catch (const Json::LogicError &) {
  }
  return 0;
}
