// Black-box runs of the real binaries in a private mount namespace, with chosen system
// directories replaced, so that end-to-end tests never write into the machine's own
// /var/log, /tmp, /etc/kiv or /sys. The runs go through the nsrun program
// (nsrun/nsrun_main.cpp), whose usage (`nsrun --help`) says the rules.
#ifndef BRENMOOR_TESTS_SUPPORT_NS_RUNNER_H
#define BRENMOOR_TESTS_SUPPORT_NS_RUNNER_H

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

// What the namespace shows: a wrong use fails the run with status 2 and one "nsrun: " line,
// before anything is made or started.
struct NamespaceSetup {
  // Directories covered by an empty tmpfs.
  std::vector<std::string> tmpfs;
  // (prepared directory, system directory): the system directory shows the prepared one.
  std::vector<std::pair<std::string, std::string>> replace;
};

// Empty when namespaces can be made here; otherwise the reason, for GTEST_SKIP.
std::string NamespaceUnavailableReason();

// Runs `argv` as RunProcess does, in a namespace set up as `setup` says.
ProcessResult RunInNamespace(const NamespaceSetup &setup, const std::vector<std::string> &argv,
                             const std::vector<std::string> &env = {},
                             const std::string &input = "", int timeout_seconds = 120);

}  // namespace test_support

#endif
