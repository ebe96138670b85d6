// Tests of the background helper program: stopping it ends every process of its group.
#include "tests/support/background_process.h"

#include <errno.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/proc_stat.h"
#include "tests/support/process.h"
#include "tests/support/temp_tree.h"

namespace {

// While it lives, processes orphaned below this one are handed to it rather than to the
// system's first process, so that the test can reap them itself.
class OrphansComeHere {
 public:
  OrphansComeHere() { prctl(PR_SET_CHILD_SUBREAPER, 1); }
  ~OrphansComeHere() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
  OrphansComeHere(const OrphansComeHere &) = delete;
  OrphansComeHere &operator=(const OrphansComeHere &) = delete;
};

// The program's shell leaves a child in the group when it is stopped: Stop's kill of the
// group ends it. Once the shell and the orphaned child are reaped, no process holds the
// group's id.
TEST(BackgroundProcess, StopEndsEveryProcessOfItsGroup) {
  OrphansComeHere orphans;
  test_support::TempTree dir(false);
  test_support::BackgroundProcess program("group", dir.root(), {"sh", "-c", "sleep 1000 & echo \"up $!\"; wait"},
                                          {}, "up ");
  const pid_t group = program.pid();
  const pid_t sleeper = static_cast<pid_t>(std::stol(program.Output().substr(3)));
  const std::optional<test_support::ProcStat> before = test_support::ReadProcStat(sleeper);
  ASSERT_TRUE(before.has_value());
  ASSERT_EQ(before->group, group);

  program.Stop();
  // A guard against a child that was not killed, not a bound on a slow end.
  const bool sleeper_ended = test_support::WaitForEnd(sleeper, 60000);
  EXPECT_TRUE(sleeper_ended) << "the shell's child outlived Stop";
  if (!sleeper_ended) kill(sleeper, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(sleeper, &status, 0), sleeper) << "the orphaned child is reaped here";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  errno = 0;
  EXPECT_EQ(kill(-group, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
