// The fork check judged on a program that forks in each way it must tell apart: a child
// (or a child of such a child) that calls the heap while other threads of its parent run
// fails the program that forked it, and names the call and the function that forked, for
// every heap call the check hooks; the tests' own runners pass.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace {

using ::testing::HasSubstr;

test_support::ProcessResult Probe(const std::string &way, const std::vector<std::string> &calls = {}) {
  std::vector<std::string> argv = {BRENMOOR_FORK_CHECK_PROBE, way};
  argv.insert(argv.end(), calls.begin(), calls.end());
  return test_support::RunProcess(argv, {"LD_PRELOAD=" BRENMOOR_FORK_CHECK_LIBRARY}, "", 120);
}

constexpr int kVerdict = 86;

TEST(ForkChildHeapCheck, FailsAProcessWhoseChildCallsTheHeapWhileOtherThreadsRun) {
  struct Case {
    const char *way;
    const char *call;    // the heap call named
    const char *forker;  // the function named as the one that forked
    const char *origin;  // what the line says of the process whose threads ran
  };
  const Case cases[] = {
      // putenv's first name grows a copy of the environment.
      {"putenv-while-threads-run", "realloc in child ", "ForkChildThatPutsEnv", " (" BRENMOOR_FORK_CHECK_PROBE ") ran"},
      {"allocate-while-threads-run", "malloc in child ", "ForkChildThatAllocates", " (" BRENMOOR_FORK_CHECK_PROBE ") ran"},
      // The child of a marked child keeps the mark; the fork named is the one that marked.
      {"grandchild-allocates-while-threads-run", "malloc in child ", "ForkChildWhoseChildAllocates", " descends from "},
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
    EXPECT_THAT(run.err, HasSubstr(c.origin)) << run.err;
  }
}

// Every heap call the check hooks, each the first call of a child of its own, in one run.
TEST(ForkChildHeapCheck, NamesEveryHookedHeapCall) {
  const std::vector<std::string> calls = {"malloc", "calloc", "realloc", "reallocarray", "free",
                                          "posix_memalign", "aligned_alloc", "memalign", "valloc", "pvalloc"};
  const test_support::ProcessResult run = Probe("heap-calls-while-threads-run", calls);
  EXPECT_EQ(run.exit_status, kVerdict) << run.err;
  for (const std::string &call : calls) {
    SCOPED_TRACE(call);
    EXPECT_THAT(run.err, HasSubstr("fork check: " + call + " in child "));
    EXPECT_THAT(run.err, HasSubstr("  " + call + " in child "));  // and in the list at the exit
  }
  EXPECT_THAT(run.err, HasSubstr("fork check: " + std::to_string(calls.size()) + " child(ren) of "));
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
