// Black-box runs of the real binaries in a private mount namespace, with chosen system
// directories replaced, so that end-to-end tests never write into the machine's own
// /var/log, /tmp, /etc/kiv or /sys.
#ifndef BRENMOOR_TESTS_SUPPORT_NS_RUNNER_H
#define BRENMOOR_TESTS_SUPPORT_NS_RUNNER_H

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

// Every target (a tmpfs directory or a system directory) shows what it was given whatever
// the order of the lists. A target that does not exist is made inside the namespace only,
// on a throw-away overlay of its nearest existing parent; one that lies inside another is
// mounted on what that one shows (inside a prepared directory, it must exist). All paths
// are absolute; a relative or empty path, a prepared directory or target that is not a
// directory (or cannot be made as one), a target named twice, and a target that is / or
// would be made right below it (a mount on / is not seen) fail the run with status 2 and an
// "ns_runner: " line, before anything is made or started.
struct NamespaceSetup {
  // Directories covered by an empty tmpfs.
  std::vector<std::string> tmpfs;
  // (prepared directory, system directory): the system directory shows the prepared one.
  std::vector<std::pair<std::string, std::string>> replace;
};

// Empty when namespaces can be made here; otherwise the reason, for GTEST_SKIP.
std::string NamespaceUnavailableReason();

// Runs `argv` as RunProcess does, in a namespace set up as `setup` says. Nothing is mounted
// or made outside the namespace but a scratch directory in TMPDIR (/tmp when unset), which
// is gone again before the program starts.

ProcessResult RunInNamespace(const NamespaceSetup &setup, const std::vector<std::string> &argv,
                             const std::vector<std::string> &env = {},
                             const std::string &input = "", int timeout_seconds = 120);

}  // namespace test_support

#endif
