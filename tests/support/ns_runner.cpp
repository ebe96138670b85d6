// Black-box runs of the real binaries in a private mount namespace.
#include "tests/support/ns_runner.h"

#include <unistd.h>

namespace test_support {

std::string NamespaceUnavailableReason() {
  if (geteuid() != 0) return "mount namespaces need root";
  // The runner's own scratch tmpfs is the probe mount: no directory of the machine is needed.
  ProcessResult probe = RunProcess({"bash", BRENMOOR_NSRUN, "--", "true"}, {}, "", 30);
  if (probe.exit_status != 0)
    return "cannot make a private mount namespace here (status " + std::to_string(probe.exit_status) +
           "): " + probe.err;
  return "";
}

ProcessResult RunInNamespace(const NamespaceSetup &setup, const std::vector<std::string> &argv,
                             const std::vector<std::string> &env, const std::string &input,
                             int timeout_seconds) {
  std::vector<std::string> cmd = {"bash", BRENMOOR_NSRUN};
  for (const auto &dir : setup.tmpfs) {
    cmd.push_back("--tmpfs");
    cmd.push_back(dir);
  }
  for (const auto &[from, to] : setup.replace) {
    cmd.push_back("--replace");
    cmd.push_back(from + ":" + to);
  }
  cmd.push_back("--");
  cmd.insert(cmd.end(), argv.begin(), argv.end());
  return RunProcess(cmd, env, input, timeout_seconds);
}

}  // namespace test_support
