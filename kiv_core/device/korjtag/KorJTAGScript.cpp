#include "kiv_core/device/korjtag/KorJTAGScript.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include "kiv_core/kiv_core_utils/kiv_config_parser/KivConfigParser.h"
#include "platform/platform.h"

namespace kiv_core::korjtag_script {

namespace {

constexpr char kScriptPlace[] = "/lib64/kiv/python_tools/korjtag/KorDV_Jtag.py";

// The shell's own statuses for a command it found but could not execute (126) and for one
// it did not find (127): the script never ran.
constexpr int kShellCannotExecute = 126;
constexpr int kShellNotFound = 127;
// How often the end of the script is looked for.
constexpr int kWaitStepMs = 5;

bool IsReadableFile(const std::string &path) {
  struct stat st {};
  return plat_stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && plat_access(path.c_str(), R_OK) == 0;
}

uint64_t NowMs() {
  struct timespec now {};
  plat_clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

int MsLeft(uint64_t deadline) {
  const uint64_t now = NowMs();
  return now >= deadline ? 0 : static_cast<int>(deadline - now);
}

// The shell running `command`, in a process group of its own, its standard output the
// write end of `output`.
pid_t Start(const std::string &command, const int output[2]) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    if (dup2(output[1], STDOUT_FILENO) < 0) _exit(kShellCannotExecute);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char *>(nullptr));
    _exit(kShellCannotExecute);
  }
  // Set on both sides, so the group exists whichever of the two runs first.
  if (pid > 0) setpgid(pid, pid);
  return pid;
}

// At most kLineCharacters characters up to and including the first line end, or what came
// before the output ended or the deadline passed.
std::string FirstLine(int output, uint64_t deadline) {
  std::string line;
  while (line.size() < kLineCharacters) {
    struct pollfd ready = {output, POLLIN, 0};
    int waited = plat_poll(&ready, 1, MsLeft(deadline));
    if (waited < 0 && errno == EINTR) continue;
    if (waited <= 0) break;
    char c = 0;
    ssize_t n = read(output, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

// Waits for the shell to end until the deadline; then kills it and its group. The exit
// status, or -1 when the run was killed.
int Finish(pid_t pid, uint64_t deadline) {
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (MsLeft(deadline) == 0) break;
    plat_poll(nullptr, 0, kWaitStepMs);
  }
  // The group is killed before the shell is reaped, while its id cannot name anything else.
  kill(pid, SIGKILL);
  kill(-pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

bool ShellCouldNotRun(int status) {
  return WIFEXITED(status) && (WEXITSTATUS(status) == kShellCannotExecute || WEXITSTATUS(status) == kShellNotFound);
}

}  // namespace

std::string ScriptPath() {
  KivConfigParser parser;
  parser.m_oFilePath = KIV_CONFIG_FILE_PATH;
  return parser.GetFieldValue("kiv_prefix_location") + kScriptPlace;
}

std::string ReadCommand(const std::string &script, unsigned device, unsigned address) {
  return "python3 " + script + " -d " + std::to_string(device) + " -r -a " + std::to_string(address);
}

std::string WriteCommand(const std::string &script, unsigned device, unsigned value, unsigned address) {
  return "python3 " + script + " -d " + std::to_string(device) + " -w " + std::to_string(value) + " -a " +
         std::to_string(address);
}

Reply Run(const std::string &script, const std::string &command, unsigned deadline_ms) {
  Reply reply;
  // A command cut by a NUL would lose its arguments and name another file as the script.
  if (command.find('\0') != std::string::npos || !IsReadableFile(script)) return reply;
  const uint64_t deadline = NowMs() + deadline_ms;
  int output[2];
  if (pipe2(output, O_CLOEXEC) != 0) return reply;
  fflush(stdout);  // the child must not write our buffered output a second time
  pid_t pid = Start(command, output);
  close(output[1]);
  if (pid < 0) {
    close(output[0]);
    return reply;
  }
  reply.line = FirstLine(output[0], deadline);
  // Closed before the wait, so a script that writes on ends rather than blocks.
  close(output[0]);
  const int status = Finish(pid, deadline);
  if (status < 0) {
    reply.line.clear();
    return reply;
  }
  reply.ran = !reply.line.empty() || !ShellCouldNotRun(status);
  return reply;
}

}  // namespace kiv_core::korjtag_script
