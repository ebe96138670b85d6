#include "kiv_core/device/device_info/parsers/DeviceInfoJsonParser.h"

#include <climits>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "kiv_core/kiv_core_utils/FactoryOperatingSystemAPI.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "platform/platform.h"

namespace kiv_core {

namespace {
constexpr char kSource[] = "kiv_core/device/device_info/parsers/DeviceInfoJsonParser";
}

DeviceInfoJsonParser::DeviceInfoJsonParser(const std::string &id)
    : m_oNode(Json::nullValue), m_oId(id), m_oJsonDirName(GetJsonDirName()) {
  InitParser(id);
}

DeviceInfoJsonParser::DeviceInfoJsonParser(const std::string &id, std::istream &input)
    : m_oNode(Json::nullValue), m_oId(id) {
  m_oNode = ParseDeviceEntry(input, m_oId);
}

std::string DeviceInfoJsonParser::GetJsonDirName() {
  try {
    KivConfigParser config;
    config.m_oFilePath = KIV_CONFIG_FILE_PATH;
    config.m_cDelimiter = KIV_CONFIG_DELIMITER;
    std::string prefix = config.GetFieldValue("kiv_prefix_location");
    std::string location = config.GetFieldValue("device_info");
    return prefix + location + "/json";
  } catch (...) {
    // No configuration: the files shipped beside the executable.
  }
  return FactoryOperatingSystemAPI::GetInstance()->GetExecutableDir() + "/device_info/json";
}

std::string DeviceInfoJsonParser::GetJsonFilePath(const std::string &id) {
  std::string path = FactoryOperatingSystemAPI::GetInstance()->GetFilePath(m_oJsonDirName, id + ".json");
  if (!FactoryOperatingSystemAPI::GetInstance()->FileExists(path)) {
    ThrowKivError(KIV_LOCATION(kSource), "-E- device info JSON not found at: " + path + "\n");
  }
  return path;
}

Json::Value DeviceInfoJsonParser::ParseDeviceEntry(std::istream &input, const std::string &id) {
  // The reader keeps pointers into the text it parsed, and its error messages are built
  // from them: the text must outlive the reader's last use. Its own stream overload frees
  // its copy on return, so the text is held here and parsed as a range.
  const std::string document_text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
  Json::Reader reader;
  Json::Value root;
  bool parsed = false;
  try {
    parsed = reader.parse(document_text.data(), document_text.data() + document_text.size(), root, true);
  } catch (const Json::RuntimeError &error) {
    // The reader gives up on documents nested too deeply by throwing: that is a document
    // it cannot parse, reported like any other.
    ThrowKivError(KIV_LOCATION(kSource), std::string(error.what()) + "\n");
  }
  if (!parsed) ThrowKivError(KIV_LOCATION(kSource), reader.getFormattedErrorMessages() + "\n");
  // A const lookup: a top level that is not an object raises Json::LogicError.
  const Json::Value &document = root;
  Json::Value entry = document[id];
  if (entry.isNull()) ThrowKivError(KIV_LOCATION(kSource), "-E- Unsupported Device ID " + id + "\n");
  return entry;
}

void DeviceInfoJsonParser::ParseJson(const std::string &path) {
  std::ifstream file;
  char real[PATH_MAX];
  if (plat_resolve_path(path.c_str(), real, sizeof real) == 0) file.open(real);
  // The whole file is read first, so that a read error (a directory in place of the file)
  // is reported as such and not as a failure of the JSON reader.
  std::stringstream content;
  bool readable = file.is_open() && !file.fail();
  if (readable) {
    try {
      char chunk[4096];
      while (file.read(chunk, sizeof chunk) || file.gcount() > 0) content.write(chunk, file.gcount());
      readable = !file.bad();
    } catch (const std::exception &) {
      readable = false;
    }
  }
  if (!readable) ThrowKivError(KIV_LOCATION(kSource), "-E- unable to open file: " + path + "\n");
  m_oNode = ParseDeviceEntry(content, m_oId);
}

void DeviceInfoJsonParser::InitParser(const std::string &id) { ParseJson(GetJsonFilePath(id)); }

Json::Value DeviceInfoJsonParser::GetFieldValue(const std::string &field, const std::string &group) {
  const Json::Value &node = m_oNode;
  const Json::Value &group_value = node[group];
  Json::Value value = group_value[field];
  if (value.isNull()) {
    ThrowKivError(KIV_LOCATION(kSource),
                  "-E- the following field is not available in device_info JSON: \"" + field + "\"\n");
  }
  return value;
}

std::string DeviceInfoJsonParser::GetFieldValueAsString(const std::string &field,
                                                        const std::string &group) {
  return GetFieldValue(field, group).asString();
}

int32_t DeviceInfoJsonParser::GetFieldValueAsInt(const std::string &field, const std::string &group) {
  return GetFieldValue(field, group).asInt();
}

bool DeviceInfoJsonParser::GetFieldValueAsBool(const std::string &field, const std::string &group) {
  return GetFieldValue(field, group).asBool();
}

std::vector<uint32_t> DeviceInfoJsonParser::GetFieldValueAsVector(const std::string &field,
                                                                  const std::string &group) {
  const Json::Value list = GetFieldValue(field, group);
  std::vector<uint32_t> result;
  for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
    result.push_back(static_cast<uint32_t>(list[i].asInt()));
  }
  return result;
}

}  // namespace kiv_core
