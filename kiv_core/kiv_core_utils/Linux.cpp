/*
 * Implements the operating-system services with a mix of platform-layer calls and direct C library
 * calls. The executable's name and directory are both cut from the path that GetExecutablePath
 * reads afresh on each call, so its exception reaches their callers too.
 */
#include "kiv_core/kiv_core_utils/Linux.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/platform.h"

int Linux::GetPID() { return static_cast<int>(plat_getpid()); }

std::string Linux::GetFilePath(const std::string &directory, const std::string &name) {
  return directory + "/" + name;
}

std::string Linux::GetExecutablePath() {
  // The process's own image, not a system file: it is read directly, so a test root does
  // not hide the executable from itself.
  char path[1024];
  // readlink writes no terminator, so one byte of the array is held back for the NUL added below.
  ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length < 0) throw std::runtime_error("Cannot get the executable path");
  path[length] = '\0';
  return path;
}

std::string Linux::NameOfPath(const std::string &path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Linux::DirOfPath(const std::string &path) {
  size_t slash = path.rfind('/');
  // The slash itself is dropped: "/opt/app" gives "/opt", and "/app" gives an empty string.
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string Linux::GetExecutableName() { return NameOfPath(GetExecutablePath()); }

std::string Linux::GetExecutableDir() { return DirOfPath(GetExecutablePath()); }

std::string Linux::GetLogDirectory() { return "/var/log/kiv/"; }

void Linux::LittleToBig32(unsigned &first, int length) {
  unsigned *words = &first;
  // The reference stands for the first word of an array. A length of 10 swaps 10 / 4 = 2 words and
  // leaves the last two bytes alone; 0x11223344 becomes 0x44332211.
  for (int i = 0; i < length / 4; ++i) words[i] = __builtin_bswap32(words[i]);
}

int Linux::CreateDirectoryIfNotExist(const std::string &path) {
  if (plat_mkdir(path.c_str(), 0777) == 0) return 0;
  // An existing path is an ordinary result here, which lets Logger::Init call this on every start.
  if (errno == EEXIST) return EEXIST;
  throw std::runtime_error("Cannot create the directory: " + path);
}

int Linux::MilliSecondsSleep(int milliseconds) {
  if (milliseconds <= 0) return 0;
  // The cast comes before the multiplication because 3000000 ms times 1000 would overflow an int.
  return plat_usleep(static_cast<unsigned long>(milliseconds) * 1000ul);
}

int Linux::GetHostName(char *buffer) {
  if (!buffer) return -1;
  return gethostname(buffer, 64);
}

int Linux::InputPassword(char *buffer, unsigned size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  struct termios saved;
  // The saved settings are what the last line restores. When standard input is not a terminal this
  // fails, and the caller finds an empty string in the buffer.
  if (tcgetattr(STDIN_FILENO, &saved) != 0) return -1;
  struct termios silent = saved;
  silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  tcsetattr(STDIN_FILENO, TCSANOW, &silent);
  unsigned used = 0;
  int c;
  while (used + 1 < size && (c = getchar()) != EOF && c != '\n') buffer[used++] = static_cast<char>(c);
  buffer[used] = '\0';
  return tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
