// The Linux implementation of OperatingSystemAPI. System paths go through the platform
// seam.
#ifndef BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LINUX_H
#define BRENMOOR_KIV_CORE_KIV_CORE_UTILS_LINUX_H

#ifndef BRENMOOR_INSIDE_KIV_UTILS
#error "this header is internal to the object layer's utilities"
#endif

#include <string>

#include "kiv_core/kiv_core_utils/OperatingSystemAPI.h"

class Linux : public OperatingSystemAPI {
 public:
  ~Linux() override = default;
  int GetPID() override;
  std::string GetFilePath(const std::string &directory, const std::string &name) override;
  std::string GetExecutableName() override;
  std::string GetExecutableDir() override;
  std::string GetLogDirectory() override;
  void LittleToBig32(unsigned &first, int length) override;
  int CreateDirectoryIfNotExist(const std::string &path) override;
  int MilliSecondsSleep(int milliseconds) override;
  int GetHostName(char *buffer) override;
  int InputPassword(char *buffer, unsigned size) override;
  // The running executable's own path; throws std::runtime_error when it cannot be read.
  virtual std::string GetExecutablePath();

  // The part of `path` after its last '/', and the part before it (both the whole path
  // when it has no '/').
  static std::string NameOfPath(const std::string &path);
  static std::string DirOfPath(const std::string &path);
};

#endif
