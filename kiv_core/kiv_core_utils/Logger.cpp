/*
 * Prints diagnostic lines to standard output after two filters. Debug to Fatal go through PrintAt,
 * which drops levels below the minimum set by Init, then through Log, which applies the
 * KIV_PRINT_LOG setting read at construction. The singleton and the location tag are static, so
 * the tag in a line is the one given to the latest GetInstance call anywhere in the process. Init
 * also composes a log file path, which the getters hand out.
 */
#include "kiv_core/kiv_core_utils/Logger.h"

#include <errno.h>
#include <stdlib.h>
#include <time.h>

#include <climits>
#include <iostream>
#include <memory>

#include "kiv_core/kiv_core_utils/FactoryOperatingSystemAPI.h"
#include "platform/platform.h"

namespace kiv_core {

Logger *Logger::s_poLogger = nullptr;
std::string Logger::s_oLocation;

namespace {

// KIV_PRINT_LOG read as a decimal number (blanks and a sign allowed, stops at the first
// other character). Anything that is not a level name's index gives 0.
int ParsePrintLevel(const char *text, size_t level_count) {
  if (!text) return 0;
  char *end = nullptr;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX) return 0;
  // The unsigned cast turns a negative number into a huge one, so a single comparison rejects both
  // ends. With five levels, "3x" gives 3, while "-1" and "5" give 0.
  if (static_cast<unsigned>(static_cast<int>(value)) >= level_count) return 0;
  return static_cast<int>(value);
}

}  // namespace

Logger::Logger() : m_pcPrintSwitch(getenv("KIV_PRINT_LOG")) {
  // The names must be filled in first, since their count is the upper bound for the print level.
  InitSeverityLevelMap();
  m_iPrintLevel = ParsePrintLevel(m_pcPrintSwitch, m_oSeverityLevelNames.size());
}

Logger &Logger::GetInstance(std::string location) {
  if (!s_poLogger) s_poLogger = new Logger();
  // The tag changes even when the singleton already exists, and it also applies to references
  // obtained earlier.
  s_oLocation = std::move(location);
  return *s_poLogger;
}

void Logger::DeleteInstance() {
  // References from GetInstance are invalid after this. The next GetInstance reads KIV_PRINT_LOG
  // again and starts with minimum level 0.
  delete s_poLogger;
  s_poLogger = nullptr;
}

std::string Logger::Location(const char *source_path, const char *function, int line) {
  return std::string(" [") + source_path + "_" + function + "():" + std::to_string(line) + "]";
}

void Logger::InitSeverityLevelMap() {
  m_oSeverityLevelNames.clear();
  m_oSeverityLevelNames[eLoggerSeverityLevel::Debug] = "Debug";
  m_oSeverityLevelNames[eLoggerSeverityLevel::Info] = "Info";
  m_oSeverityLevelNames[eLoggerSeverityLevel::Warning] = "Warning";
  m_oSeverityLevelNames[eLoggerSeverityLevel::Error] = "Error";
  m_oSeverityLevelNames[eLoggerSeverityLevel::Fatal] = "Fatal";
}

void Logger::Init(eLoggerSeverityLevel level, std::string directory) {
  std::unique_ptr<OperatingSystemAPI> os = FactoryOperatingSystemAPI::GetInstance();
  std::string executable = os->GetExecutableName();
  m_iMinimumLevel = static_cast<int>(level);
  m_oLogDirectory = directory.empty() ? os->GetLogDirectory() : directory;
  // This may throw, in which case the new minimum level and directory are already stored but the
  // file path and name keep their former values.
  os->CreateDirectoryIfNotExist(m_oLogDirectory);
  // No separator is inserted, so a directory passed by the caller has to end in '/', as the
  // default one does.
  m_oLogFilePath = m_oLogDirectory + executable + "_" + m_oSeverityLevelNames[level] + "_" +
                   GetDateTime() + "_pid_" + std::to_string(os->GetPID());
  size_t slash = m_oLogFilePath.find_last_of("/\\");
  m_oLogFileName = slash == std::string::npos ? m_oLogFilePath : m_oLogFilePath.substr(slash + 1);
}

bool Logger::CheckSeverityLevel(eLoggerSeverityLevel level) const {
  return static_cast<int>(level) >= m_iMinimumLevel;
}

std::string Logger::GetDateTime() const {
  time_t now = plat_time(nullptr);
  struct tm local {};
  char text[80] = "";
  if (localtime_r(&now, &local)) strftime(text, sizeof text, "%Y-%m-%d_%X", &local);
  return text;
}

std::string Logger::GetPrefix(eLoggerSeverityLevel level) {
  return "[" + m_oSeverityLevelNames[level] + "] " + GetDateTime() + s_oLocation + " | ";
}

void Logger::Log(eLoggerSeverityLevel level, const std::string &message) {
  if (!m_pcPrintSwitch) return;
  // With KIV_PRINT_LOG=2, Info (1) is dropped and Warning (2) is printed. Direct calls to Log skip
  // the minimum level, which only PrintAt checks.
  if (static_cast<unsigned>(level) < static_cast<unsigned>(m_iPrintLevel)) return;
  std::cout << GetPrefix(level) << message << std::endl;
}

void Logger::PrintAt(eLoggerSeverityLevel level, const std::string &message) {
  if (CheckSeverityLevel(level)) Log(level, message);
}

void Logger::Debug(const std::string &message) { PrintAt(eLoggerSeverityLevel::Debug, message); }
void Logger::Info(const std::string &message) { PrintAt(eLoggerSeverityLevel::Info, message); }
void Logger::Warning(const std::string &message) { PrintAt(eLoggerSeverityLevel::Warning, message); }
void Logger::Error(const std::string &message) { PrintAt(eLoggerSeverityLevel::Error, message); }
void Logger::Fatal(const std::string &message) { PrintAt(eLoggerSeverityLevel::Fatal, message); }

std::string Logger::Hexify(int value) {
  // The stream is a reused member: str("") empties its text and clear() resets its state flags.
  // The cast shows negative values as their bit pattern, so -1 gives 0xffffffff with a 32-bit int.
  m_oFormatStream.str("");
  m_oFormatStream.clear();
  m_oFormatStream << "0x" << std::hex << static_cast<unsigned>(value) << std::dec;
  return m_oFormatStream.str();
}

}  // namespace kiv_core
