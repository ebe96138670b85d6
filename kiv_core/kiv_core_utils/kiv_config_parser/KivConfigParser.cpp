/*
 * Looks up one setting by scanning the configuration file line by line until ExtractValue accepts
 * a line. The file is opened anew on each call, so edits are picked up, and m_oFilePath must be
 * set beforehand. Both failures leave through ThrowKivError, which does not return.
 */
#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"

#include <climits>
#include <fstream>
#include <sstream>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "platform/platform.h"

namespace kiv_core {

namespace {
constexpr char kSource[] = "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser";
}

std::string KivConfigParser::GetFieldValue(const std::string &key) {
  std::ifstream file;
  char real[PATH_MAX];
  // A path that cannot be resolved leaves the stream closed, so it takes the same error route as a
  // failed open.
  if (plat_resolve_path(m_oFilePath.c_str(), real, sizeof real) == 0) file.open(real);
  if (!file.is_open()) {
    std::stringstream message;
    message << "Failed to open KIV configuration file: " << m_oFilePath << "\n";
    ThrowKivError(KIV_LOCATION(kSource), message.str());
  }
  std::string line;
  std::string value;
  while (std::getline(file, line)) {
    if (ExtractValue(line, key, value)) return value;
  }
  file.close();
  std::stringstream message;
  message << "Following field not found in KIV configuration file: " << key << "\n";
  ThrowKivError(KIV_LOCATION(kSource), message.str());
}

bool KivConfigParser::ExtractValue(const std::string &line, const std::string &key,
                                   std::string &value) {
  if (line.find(key) == std::string::npos) return false;
  size_t delimiter = line.find(m_cDelimiter);
  // Only the first delimiter splits: "mode=a=b" gives "a=b", and "mode=" gives an empty value that
  // still counts as found.
  value = delimiter == std::string::npos ? line : line.substr(delimiter + 1);
  return true;
}

}  // namespace kiv_core
