// A helper program that runs beside a test (a simulator, a responder): started with extra
// environment in a directory of the test, up once its standard output shows a chosen
// line, stopped by its process id (SIGTERM, then SIGKILL after a time limit). It leads a
// process group of its own, which is killed when it is stopped, so nothing it started
// outlives it; it is sent SIGTERM should the test process end first.
#ifndef BRENMOOR_TESTS_SUPPORT_BACKGROUND_PROCESS_H
#define BRENMOOR_TESTS_SUPPORT_BACKGROUND_PROCESS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace test_support {

class BackgroundProcess {
 public:
  // Runs `argv` (argv[0] a path or a name looked up in PATH) in `dir` with `env` entries
  // ("NAME=value") added; its standard output and error go to `dir`/`name`.out and .err.
  // Waits at most `timeout_seconds` for a line of standard output that begins with `ready`;
  // throws std::runtime_error (with the program's error output) when the program ends or
  // the time passes first.
  BackgroundProcess(const std::string &name, const std::string &dir,
                    const std::vector<std::string> &argv, const std::vector<std::string> &env,
                    const std::string &ready, int timeout_seconds = 60);
  ~BackgroundProcess();
  BackgroundProcess(const BackgroundProcess &) = delete;
  BackgroundProcess &operator=(const BackgroundProcess &) = delete;

  pid_t pid() const { return pid_; }
  std::string Output() const;
  std::string Errors() const;
  // Ends the program; its exit status (128 + signal when it was killed), or -1 when it
  // was stopped already.
  int Stop();

 private:
  std::string out_file_;
  std::string err_file_;
  pid_t pid_ = -1;
};

}  // namespace test_support

#endif
