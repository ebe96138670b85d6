// Reads one device's information file, <directory>/<id>.json, completely at construction and
// keeps the member named by the id. The directory is the configured prefix joined with the
// configured location, or device_info/json beside the executable.
#ifndef BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_PARSERS_DEVICEINFOJSONPARSER_H
#define BRENMOOR_KIV_CORE_DEVICE_DEVICE_INFO_PARSERS_DEVICEINFOJSONPARSER_H

#ifndef BRENMOOR_INSIDE_KIV_DEVICE_INFO
#error "this header is internal to the object layer's device information"
#endif

#include <json/json.h>

#include <istream>
#include <string>

#include "kiv_core/device/device_info/parsers/DeviceInfoParser.h"

namespace kiv_core {

class DeviceInfoJsonParser : public DeviceInfoParser {
 public:
  // Throws KivGeneralException (file missing, unreadable, not JSON, no member for the id) and
  // lets Json::LogicError of a badly shaped document pass.
  explicit DeviceInfoJsonParser(const std::string &id);
  // Reads the document from `input` instead of the id's file (no directory is resolved).
  DeviceInfoJsonParser(const std::string &id, std::istream &input);
  ~DeviceInfoJsonParser() override = default;

  std::string GetFieldValueAsString(const std::string &field, const std::string &group) override;
  int32_t GetFieldValueAsInt(const std::string &field, const std::string &group) override;
  bool GetFieldValueAsBool(const std::string &field, const std::string &group) override;
  std::vector<uint32_t> GetFieldValueAsVector(const std::string &field,
                                              const std::string &group) override;

  std::string GetJsonDirName();
  std::string GetJsonFilePath(const std::string &id);
  void ParseJson(const std::string &path);
  void InitParser(const std::string &id);
  Json::Value GetFieldValue(const std::string &field, const std::string &group);

  // The member named `id` of the document read from `input`; the errors of ParseJson. Used
  // for files and, by the fuzz target, for any byte stream.
  static Json::Value ParseDeviceEntry(std::istream &input, const std::string &id);

 private:
  Json::Value m_oNode;
  std::string m_oId;
  std::string m_oJsonDirName;
};

}  // namespace kiv_core

#endif
