// What RunProcess gives a run and tells of it: the environment and the program, both made
// before its start (the entries given in place of the variables of their names, the program
// looked up on the PATH the run will have) in the plan every runner makes, its output,
// status and input, nothing it started outliving it, what a run was doing when its time
// limit killed it, and its end waited for as an event.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace run_process_test {

using ::testing::HasSubstr;

TEST(Process, CapturesOutputStatusAndInput) {
  auto r = test_support::RunProcess({"sh", "-c", "cat; echo oops >&2; exit 3"}, {}, "hello");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, "hello");
  EXPECT_EQ(r.err, "oops\n");
}

// The status says the limit killed the program: one left alone would end by itself, with 0.
TEST(Process, KillsARunawayProgram) {
  // Still writing when time is up; and silent, its output closed, but still running.
  for (const char *script : {"sleep 30", "exec >&- 2>&-; sleep 30"}) {
    auto r = test_support::RunProcess({"sh", "-c", script}, {}, "", 1);
    EXPECT_EQ(r.exit_status, 128 + 9) << script;
  }
}

TEST(Process, NothingTheProgramStartedOutlivesIt) {
  auto r = test_support::RunProcess(
      {"sh", "-c", "sleep 100000 </dev/null >/dev/null 2>&1 & echo $!"}, {}, "", 10);
  ASSERT_EQ(r.exit_status, 0);
  const pid_t background = static_cast<pid_t>(std::stoi(r.out));
  // Killed with its group, it ends at once; a minute is a guard against a hang.
  const bool ended = test_support::WaitForEnd(background, 60 * 1000);
  EXPECT_TRUE(ended);
  if (!ended) kill(background, SIGKILL);
}

TEST(RunProcessEnvironment, GivenEntriesReplaceAddAndRemoveVariables) {
  setenv("HARNESS_KEPT", "kept", 1);
  setenv("HARNESS_REPLACED", "inherited", 1);
  setenv("HARNESS_REMOVED", "inherited", 1);
  struct Case {
    const char *what;
    std::vector<std::string> env;
    std::string out;
  };
  const Case cases[] = {
      {"nothing given", {}, "kept inherited inherited -"},
      {"one replaced", {"HARNESS_REPLACED=given"}, "kept given inherited -"},
      {"one added", {"HARNESS_ADDED=given"}, "kept inherited inherited given"},
      {"one removed", {"HARNESS_REMOVED"}, "kept inherited - -"},
      {"the later of two wins", {"HARNESS_ADDED=first", "HARNESS_ADDED=second"}, "kept inherited inherited second"},
      {"an empty value is a value", {"HARNESS_REPLACED="}, "kept  inherited -"},
  };
  const std::string show =
      "printf '%s %s %s %s' \"$HARNESS_KEPT\" \"${HARNESS_REPLACED-}\" \"${HARNESS_REMOVED--}\" "
      "\"${HARNESS_ADDED--}\"";
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const test_support::ProcessResult run = test_support::RunProcess({"sh", "-c", show}, c.env);
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
    // Each variable once: a second entry of a name would be read by some programs only.
    const test_support::ChildEnvironment environment(c.env);
    std::set<std::string> names;
    for (char *const *entry = environment.envp(); *entry; ++entry) {
      const std::string text = *entry;
      // A name without '=' takes its variable out; passed on, it would be no variable.
      EXPECT_NE(text.find('='), std::string::npos) << text;
      EXPECT_TRUE(names.insert(text.substr(0, text.find('='))).second) << text;
    }
  }
  for (const char *name : {"HARNESS_KEPT", "HARNESS_REPLACED", "HARNESS_REMOVED"}) unsetenv(name);
}

// The program's name is looked up on the PATH given to the run, not on the test's own.
TEST(RunProcessEnvironment, TheProgramIsFoundOnThePathGivenToTheRun) {
  test_support::TempTree dir(false);
  dir.File("/bin/harness-tool", "#!/bin/sh\necho found\n", 0755);
  dir.File("/plain/harness-tool", "not a program\n", 0644);
  const std::string path = "PATH=" + dir.Real("/plain") + ":" + dir.Real("/bin") + ":/usr/bin:/bin";
  const test_support::ProcessResult found = test_support::RunProcess({"harness-tool"}, {path});
  EXPECT_EQ(found.exit_status, 0) << found.err;
  EXPECT_EQ(found.out, "found\n");
  const test_support::ProcessResult missing = test_support::RunProcess({"harness-tool"});
  EXPECT_EQ(missing.exit_status, 127);
  EXPECT_EQ(missing.err, "harness-tool: No such file or directory\n");
}

// The plan a runner makes before its fork holds its own copy of the words (the caller's may
// change or be gone by the exec), the program found on the PATH it gives, and the
// environment; a program it cannot find fails the exec, which returns.
TEST(ExecPlan, TheChildRunsThePlansOwnWordsFoundOnThePathItGives) {
  test_support::TempTree dir(false);
  dir.File("/bin/harness-words", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" \"$HARNESS_PLAN\"\n", 0755);
  const std::string path = "PATH=" + dir.Real("/bin") + ":/usr/bin:/bin";
  std::optional<test_support::ExecPlan> plan;
  {
    std::vector<std::string> argv = {"harness-words", "two words", ""};
    plan.emplace(argv, std::vector<std::string>{path, "HARNESS_PLAN=given"});
    for (std::string &word : argv) word.assign(word.size(), 'x');
  }
  EXPECT_EQ(plan->program(), dir.Real("/bin") + "/harness-words");
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    plan->Exec();
    _exit(127);
  }
  close(out[1]);
  std::string got;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) != 0;) {
    if (n > 0) got.append(buffer, static_cast<size_t>(n));
    else if (errno != EINTR) break;
  }
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(got, "2|two words||given|");

  const test_support::ExecPlan missing({"harness-not-there"}, {path});
  EXPECT_EQ(missing.program(), "harness-not-there");
  missing.Exec();
  EXPECT_EQ(errno, ENOENT);
  EXPECT_THROW(test_support::ExecPlan({}, {}), std::invalid_argument);
}

// A run that outlives its limit is killed, and its error output says what it was doing
// then, so that a hang can be told from a slow run.
TEST(RunProcessLimit, ARunKilledAtItsLimitSaysWhatItWasDoing) {
  // With its output open, and with its output closed (the limit then holds for its end).
  for (const char *command : {"exec sleep 600", "exec >&- 2>&-; exec sleep 600"}) {
    SCOPED_TRACE(command);
    const test_support::ProcessResult run = test_support::RunProcess({"sh", "-c", command}, {}, "", 1);
    EXPECT_EQ(run.exit_status, 128 + SIGKILL);
    EXPECT_THAT(run.err, HasSubstr("[RunProcess: killed at its time limit of 1 s; state ")) << run.err;
    EXPECT_THAT(run.err, HasSubstr(" s system")) << run.err;
  }
}

// The end of a run is an event the runner sleeps until, not something it looks for at
// intervals: while a program that has closed its output runs on, the runner's thread is woken
// a few times in all (the output's end, the program's end), where looking every 10 ms for the
// second of the run would wake it a hundred times.
TEST(RunProcessEnd, TheRunnerSleepsUntilTheProgramEnds) {
  struct rusage before = {};
  struct rusage after = {};
  ASSERT_EQ(getrusage(RUSAGE_THREAD, &before), 0);
  const test_support::ProcessResult run = test_support::RunProcess({"sh", "-c", "exec >&- 2>&-; sleep 1"});
  ASSERT_EQ(getrusage(RUSAGE_THREAD, &after), 0);
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_LT(after.ru_nvcsw - before.ru_nvcsw, 10) << "times the runner was woken";
}

// A run's child shares the test's memory until its exec (posix_spawn), where a forked one
// would copy the test's page tables, and every page the test wrote after the run would
// fault once more: under AddressSanitizer the copy and those faults were a tenth of an
// end-to-end test's CPU time.
TEST(RunProcessStart, TheTestsPagesAreNotCopiedForTheChild) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t pages = 8192;
  std::vector<char> memory(pages * page, 1);  // every page written, so present
  ASSERT_EQ(test_support::RunProcess({"true"}).exit_status, 0);
  struct rusage before = {};
  struct rusage after = {};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &before), 0);
  for (size_t at = 0; at < memory.size(); at += page) memory[at] = 2;
  ASSERT_EQ(getrusage(RUSAGE_SELF, &after), 0);
  EXPECT_LT(after.ru_minflt - before.ru_minflt, static_cast<long>(pages / 4)) << "pages that faulted on a write";
}

}  // namespace run_process_test
