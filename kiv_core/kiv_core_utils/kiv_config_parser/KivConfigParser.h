// Reads one key of the configuration file: the first line that contains the key anywhere
// gives the text after its first delimiter, untrimmed (the whole line when it has none).
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_KIV_CONFIG_PARSER_KIVCONFIGPARSER_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_KIV_CONFIG_PARSER_KIVCONFIGPARSER_H

#include <string>

namespace kiv_core {

// The configuration file and its delimiter, as every user of the reader fills them in.
inline constexpr const char *KIV_CONFIG_FILE_PATH = "/etc/kiv/kiv.conf";
inline constexpr char KIV_CONFIG_DELIMITER = '=';

class KivConfigParser {
 public:
  // Throws KivGeneralException (after an Error log line) when the file cannot be opened or
  // no line holds the key.
  std::string GetFieldValue(const std::string &key);
  bool ExtractValue(const std::string &line, const std::string &key, std::string &value);

  std::string m_oFilePath;
  char m_cDelimiter = KIV_CONFIG_DELIMITER;
};

}  // namespace kiv_core

#endif
