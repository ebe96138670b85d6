// The binary run with its standard output closed: the create is carried out all the same,
// and the run fails with one line on standard error that says the output could not be
// written and one that says the create succeeded (the in-process tests take each
// sub-command to each kind of output).
#include <gmock/gmock.h>

#include "tests/e2e/e2e_fixture.h"

namespace e2e {
namespace {

using ::testing::IsEmpty;
using OutputFailureE2E = BrenmoorE2E;

TEST_F(OutputFailureE2E, CreateWithStandardOutputClosed) {
  StartServer({"--group", "1:seeded:20-21"});
  // The shell closes descriptor 1 and becomes brenmoor.
  const std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >&-", BRENMOOR_BIN,
                                         "hart_group", "create", "-d", Device(), "-n", "new", "-r", "2-3"};
  const test_support::ProcessResult r = test_support::RunInNamespace(Namespace(), argv, {"SSH_TIMEOUT=0"}, "", 60);
  EXPECT_EQ(r.exit_status, 255);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "-E- Could not write the output (standard output): Bad file descriptor\n"
            "-I- The command itself succeeded: only its output was lost\n");
  EXPECT_EQ(Groups(), (std::map<int, GroupSeen>{{1, {"seeded", {20, 21}}}, {2, {"new", {2, 3}}}}));
  EXPECT_THAT(ProtocolViolations(), IsEmpty());
}

}  // namespace
}  // namespace e2e
