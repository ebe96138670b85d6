/*
 * Maps a parser type to a parser that is ready for lookups, since the JSON parser reads and parses
 * its file while it is being constructed.
 */
#include "kiv_core/device/device_info/parsers/DeviceInfoParserFactory.h"

#include "kiv_core/device/device_info/parsers/DeviceInfoJsonParser.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_core {

namespace {
constexpr char kSource[] = "kiv_core/device/device_info/parsers/DeviceInfoParserFactory";
}

std::unique_ptr<DeviceInfoParser> DeviceInfoParserFactory::CreateInstance(const std::string &id,
                                                                          eParserType type) {
  if (type != JSON_PARSER) ThrowKivError(KIV_LOCATION(kSource), "Unknown DeviceInfoParser object\n");
  // If the constructor throws, make_unique frees the memory, so a caller never receives a
  // half-filled parser.
  return std::make_unique<DeviceInfoJsonParser>(id);
}

}  // namespace kiv_core
