// The fork check judged on a program that forks in each way it must tell apart: a child
// that calls the heap while other threads of its parent run fails the program that forked
// it, and names the call and the function that forked; the tests' own runners pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace {

using ::testing::HasSubstr;

test_support::ProcessResult Probe(const std::string &way) {
  return test_support::RunProcess({BRENMOOR_FORK_CHECK_PROBE, way}, {"LD_PRELOAD=" BRENMOOR_FORK_CHECK_LIBRARY}, "",
                                  120);
}

constexpr int kVerdict = 86;

TEST(ForkChildHeapCheck, FailsAProcessWhoseChildCallsTheHeapWhileOtherThreadsRun) {
  struct Case {
    const char *way;
    const char *call;    // the heap call named
    const char *forker;  // the function named as the one that forked
  };
  const Case cases[] = {
      // putenv's first name grows a copy of the environment.
      {"putenv-while-threads-run", "realloc in child ", "ForkChildThatPutsEnv"},
      {"allocate-while-threads-run", "malloc in child ", "ForkChildThatAllocates"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.way);
    const test_support::ProcessResult run = Probe(c.way);
    EXPECT_EQ(run.exit_status, kVerdict) << run.err;
    // The child's own line, then the list at the parent's exit, with the function.
    EXPECT_THAT(run.err, HasSubstr(std::string("fork check: ") + c.call)) << run.err;
    EXPECT_THAT(run.err, HasSubstr("fork check: 1 child(ren) of " BRENMOOR_FORK_CHECK_PROBE)) << run.err;
    EXPECT_THAT(run.err, HasSubstr("2 other thread(s)")) << run.err;
    EXPECT_THAT(run.err, HasSubstr(c.forker)) << run.err;
  }
}

// The same heap call is no fault once the threads have ended, nor in a process that never
// ran any; a child's heap calls after its exec are its new program's own.
TEST(ForkChildHeapCheck, PassesAChildOfAProcessWithoutRunningThreads) {
  for (const char *way : {"allocate-after-threads-ended", "allocate-without-threads"}) {
    SCOPED_TRACE(way);
    const test_support::ProcessResult run = Probe(way);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");
  }
}

// RunProcess and BackgroundProcess, called while other threads run, with a variable in
// place of one the process has.
TEST(ForkChildHeapCheck, PassesTheTestsRunnersInAProcessThatRunsThreads) {
  const test_support::ProcessResult run = Probe("runners-while-threads-run");
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(run.err, "");
}

}  // namespace
