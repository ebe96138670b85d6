// Tests of the /proc/<pid>/stat reader: names with spaces and ')', lines that are not stat lines.
#include "tests/support/proc_stat.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

TEST(ProcStat, ReadsTheFieldsAfterTheLastParenthesis) {
  struct Case {
    const char *line;
    char state;
    pid_t parent, group;
  } cases[] = {
      {"123 (sh) S 1 123 123 0 -1 4194560 120\n", 'S', 1, 123},
      {"77 (a b) R 5 6 7 0\n", 'R', 5, 6},
      // A name that looks like the fields themselves: read from the first ')' it would
      // give S 9 9.
      {"77 (x) S 9 9) Z 4 77 77 0\n", 'Z', 4, 77},
      {"77 ()) D 2 3 0\n", 'D', 2, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.line);
    const std::optional<test_support::ProcStat> stat = test_support::ParseProcStat(c.line);
    ASSERT_TRUE(stat.has_value());
    EXPECT_EQ(stat->state, c.state);
    EXPECT_EQ(stat->parent, c.parent);
    EXPECT_EQ(stat->group, c.group);
  }
}

TEST(ProcStat, RefusesWhatIsNoStatLine) {
  for (const char *line : {"", "77 sh S 1 2", "77 (sh", "77 sh) S 1 2", "77 (sh)S 1 2", "77 (sh) S", "77 (sh) S 1",
                           "77 (sh) S x 2"}) {
    EXPECT_FALSE(test_support::ParseProcStat(line).has_value()) << line;
  }
}

// A process whose name holds ')' and what looks like fields is read by its real fields, and
// is not read once it is gone.
TEST(ProcStat, ReadsARunningProcess) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);
    prctl(PR_SET_NAME, "t) Z 1 1 (x");
    if (write(ready[1], "x", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  EXPECT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);

  const std::optional<test_support::ProcStat> stat = test_support::ReadProcStat(child);
  kill(child, SIGKILL);
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(stat.has_value());
  EXPECT_NE(stat->state, 'Z');
  EXPECT_EQ(stat->parent, getpid());
  EXPECT_EQ(stat->group, child);
  EXPECT_FALSE(test_support::ReadProcStat(child).has_value()) << "read after it was reaped";
}

}  // namespace
