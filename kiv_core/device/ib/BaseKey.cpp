/*
 * Finds the 64-bit key for one LID by walking text files line by line. GetKey drives it: the
 * tool's own configuration decides whether lookup is on and where the files lie, then the key
 * comes either straight from the subnet manager's configuration or through two steps, LID to GUID
 * and GUID to key. The steps share their results through the object's members, so the
 * configuration must be parsed before any path is built. Files that cannot be opened and lookups
 * that find nothing in ExtractKey end in exceptions, while most line parsers report a mismatch by
 * returning 1.
 */
#include "kiv_core/device/ib/BaseKey.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "kiv_core/kiv_core_utils/Logger.h"
#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "platform/platform.h"

namespace {

constexpr char kSource[] = "kiv_core/device/ib/BaseKey";
constexpr char kSMTopologyDirKey[] = "sm_config_dir";
constexpr char kSMConfigPathKey[] = "sm_conf_file_path";
constexpr char kGuid2LidFileName[] = "/guid2lid";
constexpr char kSMConfigMKeyKey[] = "m_key";

// A file opened through the seam, closed on every path.
class TextFile {
 public:
  // A failed open leaves a null pointer, so callers must check IsOpen before ReadLine, which hands
  // the pointer straight to fgets.
  explicit TextFile(const std::string &path) : m_poFile(plat_fopen(path.c_str(), "r")) {}
  ~TextFile() {
    if (m_poFile) fclose(m_poFile);
  }
  // A copy would close the same FILE twice.
  TextFile(const TextFile &) = delete;
  TextFile &operator=(const TextFile &) = delete;

  bool IsOpen() const { return m_poFile != nullptr; }

  // The next line without its line feed; false at the end of the file.
  bool ReadLine(std::string &line) {
    line.clear();
    char chunk[256];
    bool any = false;
    // A line longer than the buffer arrives in pieces and is joined here: 300 characters come as
    // 255, then 45 with the line feed. The flag tells an empty line (true, empty text) from the
    // end of the file, and lets a last line without a line feed through.
    while (fgets(chunk, sizeof chunk, m_poFile)) {
      any = true;
      line += chunk;
      if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        return true;
      }
    }
    return any;
  }

 private:
  FILE *m_poFile;
};

// The text as a signed 32-bit number with automatic base ("0x" hexadecimal, a leading 0
// octal, else decimal); leading blanks and trailing text are allowed, as strtol reads them.
bool ToSigned32(const std::string &text, int &value) {
  const char *start = text.c_str();
  char *end = nullptr;
  // strtoll sets errno only on overflow and never clears it, so an old ERANGE would otherwise
  // reject a good number.
  errno = 0;
  const long long number = strtoll(start, &end, 0);
  if (end == start || errno == ERANGE) return false;
  // The value is parsed wider than int and checked before the cast, so 4294967301 is refused
  // instead of wrapping to 5.
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()) {
    return false;
  }
  value = static_cast<int>(number);
  return true;
}

void LogInfo(const std::string &location, const std::string &message) {
  kiv_core::Logger::GetInstance(location).Info(message);
}

}  // namespace

// The two paths are defaults that hold until the configuration supplies a non-empty value.
BaseKey::BaseKey(const std::string &key_file_name, const std::string &enable_key)
    : m_bEnabled(false),
      m_oKeyFileName(key_file_name),
      m_oEnableKey(enable_key),
      m_oSMTopologyDir("/var/cache/opensm/"),
      m_oSMConfigPath("/etc/opensm/opensm.conf"),
      m_ulKey(0) {}

int BaseKey::GetKey(const std::string &lid, bool use_sm_configuration) {
  ParseKIVConfigurationFile();
  if (!m_bEnabled) return 0;
  // The return value is not needed: without an m_key line the key is still 0, and the GUID files
  // are searched next. A nonzero m_key wins and skips them.
  if (use_sm_configuration) ParseSMConfigurationFile();
  if (m_ulKey == 0) ExtractKey(lid);
  return 0;
}

int BaseKey::ParseKIVConfigurationFile() {
  const std::string path = kiv_core::KIV_CONFIG_FILE_PATH;
  TextFile file(path);
  if (!file.IsOpen()) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "Failed to open KIV configuration file: " + path + "\n");
  }
  bool seen = false;
  std::string line;
  std::string value;
  // Order in the file matters: the two path lines count only after an enable line has switched
  // lookup on. An enable line with any value but "yes" ends the reading at once.
  while (file.ReadLine(line)) {
    if (GetConfigFieldValue(line, m_oEnableKey, value, "=") == 0) {
      seen = true;
      if (GetKeyEnabledFieldValue(value) != 0) break;
    } else if (m_bEnabled && GetConfigFieldValue(line, kSMTopologyDirKey, value, "=") == 0) {
      GetSMTopologyDirFieldValue(value);
    } else if (m_bEnabled && GetConfigFieldValue(line, kSMConfigPathKey, value, "=") == 0) {
      GetSMConfigDirFieldValue(value);
    }
  }
  return seen ? 0 : 1;
}

int BaseKey::GetConfigFieldValue(const std::string &line, const std::string &key,
                                 std::string &value, const std::string &delimiter) {
  if (line.find(key) == std::string::npos) return 1;
  // Nothing is trimmed around the delimiter: "sm_config_dir=/tmp/sm" gives "/tmp/sm", while a
  // blank after the equals sign stays in the value.
  const size_t at = line.find(delimiter);
  value = at == std::string::npos ? line : line.substr(at + delimiter.size());
  return 0;
}

int BaseKey::GetKeyEnabledFieldValue(const std::string &value) {
  m_bEnabled = value == "yes";
  return m_bEnabled ? 0 : 1;
}

void BaseKey::GetSMTopologyDirFieldValue(const std::string &value) {
  if (value.empty()) return;
  LogInfo(KIV_LOCATION(kSource), "Open SM topology path is set to " + value);
  m_oSMTopologyDir = value;
}

void BaseKey::GetSMConfigDirFieldValue(const std::string &value) {
  if (value.empty()) return;
  LogInfo(KIV_LOCATION(kSource), "Open SM Config directory is set to " + value);
  m_oSMConfigPath = value;
}

// The GUID text found in the first file is the search key for the second, so the order is fixed.
// Both paths are stored in members by the parsers, which is why the messages can name them.
void BaseKey::ExtractKey(const std::string &lid) {
  std::string guid;
  if (ParseGuid2LidFile(lid, guid) != 0) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "Failed to parse GUID2Lid file: " + m_oGuid2LidPath + "\n");
  }
  if (ParseGuid2KeyFile(guid) != 0) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "Failed to parse GUID2Key file: " + m_oKeyFilePath + "\n");
  }
}

int BaseKey::ParseGuid2LidFile(const std::string &lid, std::string &guid) {
  m_oGuid2LidPath = m_oSMTopologyDir + kGuid2LidFileName;
  TextFile file(m_oGuid2LidPath);
  if (!file.IsOpen()) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "Failed to open Guid2Lid file: " + m_oGuid2LidPath + "\n");
  }
  std::string line;
  // The first covering range wins; later lines are not looked at.
  while (file.ReadLine(line)) {
    if (ParseGuid2LidLine(lid, guid, line) == 0) return 0;
  }
  return 1;
}

int BaseKey::ParseGuid2LidLine(const std::string &lid, std::string &guid,
                               const std::string &line) {
  if (line.empty()) return 1;
  int wanted = 0;
  // A LID text that is no number matches no line, so it surfaces as the parse failure thrown by
  // ExtractKey.
  if (!ToSigned32(lid, wanted)) return 1;
  const size_t first_blank = line.find(' ');
  if (first_blank == std::string::npos) return 1;
  const size_t second_blank = line.find(' ', first_blank + 1);
  if (second_blank == std::string::npos) return 1;
  int lowest = 0;
  int highest = 0;
  // Fields are split at single blanks and the range includes both ends. For "0xa1 4 7" the blanks
  // are at 4 and 6, giving 4 and 7, so LID 5 yields "0xa1". Two blanks in a row leave the lowest
  // field empty and the line is refused.
  if (!ToSigned32(line.substr(first_blank + 1, second_blank - first_blank - 1), lowest) ||
      !ToSigned32(line.substr(second_blank + 1), highest)) {
    return 1;
  }
  if (wanted < lowest || wanted > highest) return 1;
  guid = line.substr(0, first_blank);
  return 0;
}

int BaseKey::ParseGuid2KeyFile(const std::string &guid) {
  m_oKeyFilePath = m_oSMTopologyDir + m_oKeyFileName;
  // A missing file is tolerated and the key stays as it was; only a file that is present but has
  // no matching line makes the caller throw.
  if (!FileExists(m_oKeyFilePath)) {
    kiv_core::Logger::GetInstance(KIV_LOCATION(kSource))
        .Warning("Unable to find Guid2Key file: " + m_oKeyFilePath);
    return 0;
  }
  TextFile file(m_oKeyFilePath);
  if (!file.IsOpen()) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "Failed to open Guid2Key file: " + m_oKeyFilePath + "\n");
  }
  std::string line;
  while (file.ReadLine(line)) {
    if (ParseGuid2KeyLine(guid, line) == 0) return 0;
  }
  return 1;
}

int BaseKey::ParseGuid2KeyLine(const std::string &guid, const std::string &line) {
  if (line.empty()) return 1;
  const size_t blank = line.find(' ');
  // Without a blank the whole line is compared. The match is on text, not on numeric value, so
  // "0xA1" does not match "0xa1".
  if (line.compare(0, blank, guid) != 0) return 1;
  const std::string key = blank == std::string::npos ? std::string() : line.substr(blank + 1);
  // Base 0 lets the prefix choose the base, so "0x10" is 16. An empty key, from a line holding
  // just the GUID, makes stoull throw.
  m_ulKey = std::stoull(key, nullptr, 0);
  return 0;
}

int BaseKey::ParseSMConfigurationFile() {
  TextFile file(m_oSMConfigPath);
  if (!file.IsOpen()) {
    kiv_core::ThrowKivError(KIV_LOCATION(kSource),
                            "Failed to open OpenSM configuration file: " + m_oSMConfigPath + "\n");
  }
  std::string line;
  std::string value;
  while (file.ReadLine(line)) {
    // The delimiter here is a blank, not an equals sign: "m_key 0x10" leaves "0x10", stored as 16.
    if (GetConfigFieldValue(line, kSMConfigMKeyKey, value, " ") == 0) {
      m_ulKey = std::stoull(value, nullptr, 0);
      return 0;
    }
  }
  return 1;
}

bool FileExists(const std::string &path) {
  if (plat_access(path.c_str(), R_OK) == 0) return true;
  // A file that exists but may not be read therefore passes, and the open that follows in
  // ParseGuid2KeyFile throws instead of the lookup going on without a key.
  return errno != ENOENT;
}
