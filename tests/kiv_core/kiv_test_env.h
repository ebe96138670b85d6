// Helpers shared by the object-layer tests: KIV_PRINT_LOG control, a fresh logger and
// captured standard output.
#ifndef BRENMOOR_TESTS_KIV_CORE_KIV_TEST_ENV_H
#define BRENMOOR_TESTS_KIV_CORE_KIV_TEST_ENV_H

#include <stdlib.h>

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/kiv_core_utils/Logger.h"

namespace kiv_test {

// Sets (or, with nullopt, unsets) KIV_PRINT_LOG and drops the logger so the next use
// reads the variable again; the previous value comes back on destruction.
class PrintLogEnv {
 public:
  explicit PrintLogEnv(const std::optional<std::string> &value) {
    if (const char *old = getenv("KIV_PRINT_LOG")) saved_ = old;
    Set(value);
  }
  ~PrintLogEnv() { Set(saved_); }
  PrintLogEnv(const PrintLogEnv &) = delete;
  PrintLogEnv &operator=(const PrintLogEnv &) = delete;

  static void Set(const std::optional<std::string> &value) {
    if (value) {
      setenv("KIV_PRINT_LOG", value->c_str(), 1);
    } else {
      unsetenv("KIV_PRINT_LOG");
    }
    kiv_core::Logger::DeleteInstance();
  }

 private:
  std::optional<std::string> saved_;
};

// Standard output written while `action` runs.
template <typename Action>
std::string CaptureOut(Action action) {
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

}  // namespace kiv_test

#endif
