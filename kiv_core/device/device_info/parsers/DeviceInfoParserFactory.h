// Hands out device-information parsers; the JSON parser is the only kind.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_PARSERS_DEVICEINFOPARSERFACTORY_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_PARSERS_DEVICEINFOPARSERFACTORY_H

#ifndef BRENMOOR_INSIDE_KIV_DEVICE_INFO
#error "this header is internal to the object layer's device information"
#endif

#include <memory>
#include <string>

#include "kiv_core/device/device_info/parsers/DeviceInfoParser.h"

namespace kiv_core {

class DeviceInfoParserFactory {
 public:
  // A new parser that has read the id's file; throws KivGeneralException for an unknown
  // type and passes the parser's failures on.
  static std::unique_ptr<DeviceInfoParser> CreateInstance(const std::string &id, eParserType type);
};

}  // namespace kiv_core

#endif
