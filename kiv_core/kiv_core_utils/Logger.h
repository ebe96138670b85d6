// The diagnostic logger of the object layer: a process-wide singleton that writes one line
// per message to standard output while KIV_PRINT_LOG is set.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOGGER_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LOGGER_H

#include <map>
#include <sstream>
#include <string>

enum class eLoggerSeverityLevel { Debug = 0,
                                  Info = 1,
                                  Warning = 2,
                                  Error = 3,
                                  Fatal = 4 };

namespace kiv_core {

class Logger {
 public:
  // Creates the singleton when none exists, makes `location` the tag of the lines that
  // follow and returns the singleton.
  static Logger &GetInstance(std::string location);
  static void DeleteInstance();

  // " [" + source path without extension + "_" + function + "():" + line + "]".
  static std::string Location(const char *source_path, const char *function, int line);

  // Sets the minimum level, creates the log directory and builds the log-file name.
  // Throws std::runtime_error when the directory cannot be created or the executable's
  // path cannot be read.
  void Init(eLoggerSeverityLevel level, std::string directory);

  void Debug(const std::string &message);
  void Info(const std::string &message);
  void Warning(const std::string &message);
  void Error(const std::string &message);
  void Fatal(const std::string &message);

  void Log(eLoggerSeverityLevel level, const std::string &message);
  bool CheckSeverityLevel(eLoggerSeverityLevel level) const;
  std::string GetPrefix(eLoggerSeverityLevel level);
  std::string GetDateTime() const;
  void InitSeverityLevelMap();
  std::string Hexify(int value);

  const std::string &GetLogFileName() const { return m_oLogFileName; }
  const std::string &GetLogFilePath() const { return m_oLogFilePath; }
  int GetPrintLevel() const { return m_iPrintLevel; }
  int GetMinimumLevel() const { return m_iMinimumLevel; }

  virtual ~Logger() = default;
  Logger(const Logger &) = delete;
  Logger &operator=(const Logger &) = delete;

 private:
  Logger();
  void PrintAt(eLoggerSeverityLevel level, const std::string &message);

  std::map<eLoggerSeverityLevel, std::string> m_oSeverityLevelNames;
  std::stringstream m_oFormatStream;
  std::string m_oLogFileName;
  std::string m_oLogFilePath;
  std::string m_oLogDirectory;
  int m_iMinimumLevel = 0;
  const char *m_pcPrintSwitch = nullptr;
  int m_iPrintLevel = 0;

  static Logger *s_poLogger;
  static std::string s_oLocation;
};

}  // namespace kiv_core

// The location tag of the statement that uses it, for a file whose source path (relative
// to the project, without extension) is `source_path`.
#define KIV_LOCATION(source_path) ::kiv_core::Logger::Location((source_path), __func__, __LINE__)

#endif
