// brenmoor given an "ndc-" name that links to /dev/null, /dev/zero or /dev/full: the node
// is a character device but no terminal, so it is refused before anything is written to
// it, with the "is not" message, and the command fails.
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"
#include "tests/support/ns_runner.h"

namespace e2e {
namespace ndc_not_terminal_test {

using NdcNotTerminalE2E = BrenmoorE2E;

TEST_F(NdcNotTerminalE2E, ALinkToASystemDeviceIsRefused) {
  const std::string node = dir_ + "/ndc-5";
  for (const char *target : {"/dev/null", "/dev/zero", "/dev/full"}) {
    SCOPED_TRACE(target);
    std::filesystem::create_symlink(target, node);
    const test_support::ProcessResult r = test_support::RunInNamespace(
        Namespace(), {BRENMOOR_BIN, "hart_group", "info", "-d", node}, {"SSH_TIMEOUT=0"}, "", 60);
    EXPECT_EQ(r.exit_status, 255);
    EXPECT_EQ(r.err, "-E- " + node + " is not a terminal device\n");
    EXPECT_EQ(r.out, "Inaccessible/no privileges/invalid device: " + node + "\n");
    std::filesystem::remove(node);
  }
}

}  // namespace ndc_not_terminal_test
}  // namespace e2e
