// What the code under test prints on standard output during one fuzz run: descriptor 1 is
// pointed at a memory file for the run and put back after it (libFuzzer reports on
// standard error, so its own output is untouched).
#ifndef BRENMOOR_TESTS_FUZZ_FUZZ_STDOUT_H
#define BRENMOOR_TESTS_FUZZ_FUZZ_STDOUT_H

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace fuzz_stdout {

class Capture {
 public:
  Capture() {
    memory_ = memfd_create("fuzz_stdout", 0);
    if (memory_ < 0) abort();
  }

  // From here on, standard output goes to the capture (emptied first).
  void Begin() {
    fflush(stdout);
    if (ftruncate(memory_, 0) != 0 || lseek(memory_, 0, SEEK_SET) != 0) abort();
    saved_ = dup(STDOUT_FILENO);
    if (saved_ < 0 || dup2(memory_, STDOUT_FILENO) < 0) abort();
  }

  // Standard output back where it was; what was printed since Begin.
  std::string End() {
    fflush(stdout);
    if (dup2(saved_, STDOUT_FILENO) < 0) abort();
    close(saved_);
    std::string text;
    char chunk[4096];
    ssize_t n;
    off_t at = 0;
    while ((n = pread(memory_, chunk, sizeof chunk, at)) > 0) {
      text.append(chunk, static_cast<size_t>(n));
      at += n;
    }
    return text;
  }

 private:
  int memory_ = -1;
  int saved_ = -1;
};

}  // namespace fuzz_stdout

#endif
