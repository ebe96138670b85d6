// The object layer's view of the operating system: process, file-system, terminal and
// byte-order services. Callers hold this interface and get objects from
// FactoryOperatingSystemAPI.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_OPERATINGSYSTEMAPI_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_OPERATINGSYSTEMAPI_H

#include <string>

class OperatingSystemAPI {
 public:
  virtual ~OperatingSystemAPI() = default;
  virtual int GetPID() = 0;
  virtual std::string GetFilePath(const std::string &directory, const std::string &name) = 0;
  virtual std::string GetExecutableName() = 0;
  virtual std::string GetExecutableDir() = 0;
  virtual std::string GetLogDirectory() = 0;
  // Reverses the byte order of each whole 32-bit word of `length` bytes starting at `first`.
  virtual void LittleToBig32(unsigned &first, int length) = 0;
  // 0 when created, EEXIST when it was there; throws std::runtime_error otherwise.
  virtual int CreateDirectoryIfNotExist(const std::string &path) = 0;
  virtual int MilliSecondsSleep(int milliseconds) = 0;
  // The buffer must hold 64 bytes.
  virtual int GetHostName(char *buffer) = 0;
  virtual int InputPassword(char *buffer, unsigned size) = 0;
  // True when the file can be opened for reading.
  virtual bool FileExists(const std::string &path);
};

#endif
