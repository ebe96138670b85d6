// The seam's command runner with a real shell: a run past its deadline is ended with
// everything it started, and a command whose output goes on past its first line ends with
// its own status.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "tests/support/process.h"

namespace {

// The live (not yet ended) processes whose command line is `argv`.
std::vector<pid_t> LiveProcesses(const std::vector<std::string> &argv) {
  std::string wanted;
  for (const std::string &arg : argv) wanted += arg + '\0';
  std::vector<pid_t> found;
  DIR *proc = opendir("/proc");
  if (!proc) return found;
  while (const dirent *entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    if (test_support::ReadProcFile(pid, "cmdline") != wanted) continue;
    const char state = test_support::ProcessState(pid);
    if (state != 0 && state != 'Z' && state != 'X') found.push_back(pid);
  }
  closedir(proc);
  return found;
}

// The processes left by a killed run, once those that were killed have ended: a killed
// process ends soon after the signal, not at once, so each end is waited for as an event.
// The sleeps outlast any run of the test, so one that was not killed is still there.
std::vector<pid_t> LeftOver(const std::vector<std::string> &argv) {
  test_support::WaitForEnds(LiveProcesses(argv), 120 * 1000);
  return LiveProcesses(argv);
}

// A sleep whose command line no other process has, longer than any run of the test.
std::string OwnSleep() { return "100000." + std::to_string(getpid()); }

TEST(RunCommandTest, ARunPastItsDeadlineIsKilledAndGivesNoLine) {
  char line[64] = {};
  size_t length = 99;
  // The runner's own deadline is the only bound: without it the run lasts as long as the
  // sleep, and ctest's time-out fails the test.
  const int status = plat_run_command(("echo early; exec sleep " + OwnSleep()).c_str(), 100, line, sizeof line, &length);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(length, 0u);
  const std::vector<pid_t> left = LeftOver({"sleep", OwnSleep()});
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the run left";
  for (pid_t pid : left) kill(pid, SIGKILL);
}

// The shell's process id, which the command wrote into `path` (0 until it has).
pid_t ShellOf(const std::string &path) {
  std::ifstream in(path);
  long pid = 0;
  return in >> pid ? static_cast<pid_t>(pid) : 0;
}

TEST(RunCommandTest, WhatTheCommandStartedIsGoneAfterItsDeadline) {
  const std::string started = ::testing::TempDir() + "run_command_started." + std::to_string(getpid());
  unlink(started.c_str());
  // Two children in the background, the shell's id (its group's) written once both were
  // started, then the shell lets go of its output and waits. The deadline, an hour, passes on
  // the virtual clock: the real wait is only for the output to end, however long a busy
  // machine takes to start the shell, and the deadline then passes at once while the
  // children still run. A deadline read from the real clock would keep the run going.
  const std::string sleep = "sleep " + OwnSleep() + " >/dev/null";
  const std::string command = sleep + " & " + sleep + " & echo $$ > " + started + "; exec >/dev/null; wait";
  constexpr unsigned kHourMs = 3600u * 1000;
  // Whatever happens to the run, its group ends with the test; a run that does not end is
  // ended by the guard, and the test fails.
  test_support::GroupGuard guard([&] { return ShellOf(started); }, 120 * 1000);
  plat_test::RecordSleeps(true);
  plat_test::SetRealWaitCap(120ull * 1000 * 1000);
  char line[64];
  size_t length = 0;
  EXPECT_EQ(plat_run_command(command.c_str(), kHourMs, line, sizeof line, &length), -1);
  guard.Release();
  plat_test::ResetAll();
  EXPECT_FALSE(guard.Fired()) << "the deadline did not pass on the virtual clock";
  ASSERT_GT(ShellOf(started), 0) << "the command did not get to start its children";
  const std::vector<pid_t> left = LeftOver({"sleep", OwnSleep()});
  unlink(started.c_str());
  EXPECT_TRUE(left.empty()) << left.size() << " processes of the run left";
  for (pid_t pid : left) kill(pid, SIGKILL);
}

TEST(RunCommandTest, OutputPastTheFirstLineLeavesTheCommandsOwnStatus) {
  char line[64] = {};
  size_t length = 0;
  // 100 KB after the first line: more than a pipe holds, written by the shell itself.
  const int status = plat_run_command("echo first; printf '%102400s' ''; exit 3", 60000, line, sizeof line, &length);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 3);
  EXPECT_EQ(std::string(line, length), "first\n");
}

}  // namespace
