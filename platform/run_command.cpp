// Commands run by the system shell under a deadline, with the first line of their output:
// the shell runs in a process group of its own, so that a run that passes its deadline is
// ended with everything it started. The deadline runs on the seam's clock and its waits
// are the seam's, so a test that records sleeps passes it on the virtual clock.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"
#include "platform/seam_hook.h"

namespace {

// The shell's status for a command it could not execute: also what a child that could not
// start the shell ends with.
constexpr int kCannotExecute = 126;
// How often the end of the shell is looked for.
constexpr int kWaitStepMs = 5;

uint64_t now_ms() {
  struct timespec now {};
  plat_clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

int ms_left(uint64_t deadline) {
  const uint64_t now = now_ms();
  return now >= deadline ? 0 : static_cast<int>(std::min<uint64_t>(deadline - now, INT32_MAX));
}

// The shell running `command`, in a process group of its own, its standard output the
// write end of `output`.
pid_t start_shell(const char *command, const int output[2]) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (dup2(output[1], STDOUT_FILENO) < 0) _exit(kCannotExecute);
    execl("/bin/sh", "sh", "-c", command, static_cast<char *>(nullptr));
    _exit(kCannotExecute);
  }
  // Set on both sides, so the group exists whichever of the two runs first.
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// Up to `capacity` bytes up to and including the first line end, or what came before the
// output ended or the deadline passed.
size_t read_first_line(int output, uint64_t deadline, char *line, size_t capacity) {
  size_t length = 0;
  while (length < capacity) {
    struct pollfd ready = {output, POLLIN, 0};
    int waited = plat_poll(&ready, 1, ms_left(deadline));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) break;
    char c = 0;
    ssize_t n = read(output, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line[length++] = c;
    if (c == '\n') break;
  }
  return length;
}

// Reads and drops the rest of the output until it ends or the deadline passes, so that a
// command writing more than its first line ends with its own status, not a broken pipe's.
void drain_output(int output, uint64_t deadline) {
  char discard[256];
  for (;;) {
    struct pollfd ready = {output, POLLIN, 0};
    int waited = plat_poll(&ready, 1, ms_left(deadline));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) return;
    ssize_t n = read(output, discard, sizeof discard);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
  }
}

// Waits for the shell to end until the deadline; then kills it and its group. The wait
// status, or -1 when the run was killed.
int finish(pid_t pid, uint64_t deadline) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (ms_left(deadline) == 0) break;
    plat_poll(nullptr, 0, kWaitStepMs);
  }
  // The group is killed before the shell is reaped, while its id cannot name anything else.
  kill(pid, SIGKILL);
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace

int plat_run_command(const char *command, unsigned deadline_ms, char *line, size_t capacity, size_t *length) {
  *length = 0;
  int served = 0;
  if (plat_hook::Calls *hook = plat_hook::calls(); hook && hook->CommandResult(line, capacity, length, &served)) {
    return served;
  }
  const uint64_t deadline = now_ms() + deadline_ms;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return -1;
  fflush(stdout);  // the child must not write our buffered output a second time
  pid_t pid = start_shell(command, output);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return -1;
  }
  *length = read_first_line(output[0], deadline, line, capacity);
  drain_output(output[0], deadline);
  close(output[0]);
  const int status = finish(pid, deadline);
  if (status < 0) *length = 0;
  return status;
}
