// Typed lookups of single fields of one device's information.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_PARSERS_DEVICEINFOPARSER_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_PARSERS_DEVICEINFOPARSER_H

#include <cstdint>
#include <string>
#include <vector>

// The parser implementations; 0 (JSON) is the only one.
enum eParserType : int { JSON_PARSER = 0 };

namespace kiv_core {

class DeviceInfoParser {
 public:
  virtual ~DeviceInfoParser() = default;
  virtual std::string GetFieldValueAsString(const std::string &field, const std::string &group) = 0;
  virtual int32_t GetFieldValueAsInt(const std::string &field, const std::string &group) = 0;
  virtual bool GetFieldValueAsBool(const std::string &field, const std::string &group) = 0;
  virtual std::vector<uint32_t> GetFieldValueAsVector(const std::string &field,
                                                      const std::string &group) = 0;
};

}  // namespace kiv_core

#endif
