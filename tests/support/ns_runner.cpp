// Black-box runs of the real binaries in a private mount namespace, through nsrun: each
// replacement as two words, so that any path comes through whole.
#include "tests/support/ns_runner.h"

#include <unistd.h>

namespace test_support {

namespace {

std::vector<std::string> NsrunCommand(const NamespaceSetup &setup, const std::vector<std::string> &argv) {
  std::vector<std::string> command = {BRENMOOR_NSRUN};
  for (const std::string &dir : setup.tmpfs) command.insert(command.end(), {"--tmpfs", dir});
  for (const auto &[from, to] : setup.replace) command.insert(command.end(), {"--replace-pair", from, to});
  command.push_back("--");
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

}  // namespace

std::string NamespaceUnavailableReason() {
  static const std::string reason = [] {
    if (geteuid() != 0) return std::string("mount namespaces need root");
    const ProcessResult probe = RunProcess(NsrunCommand({}, {"true"}), {}, "", 30);
    if (probe.exit_status != 0)
      return "cannot make a private mount namespace here (status " + std::to_string(probe.exit_status) +
             "): " + probe.err;
    return std::string();
  }();
  return reason;
}

ProcessResult RunInNamespace(const NamespaceSetup &setup, const std::vector<std::string> &argv,
                             const std::vector<std::string> &env, const std::string &input,
                             int timeout_seconds) {
  return RunProcess(NsrunCommand(setup, argv), env, input, timeout_seconds);
}

}  // namespace test_support
