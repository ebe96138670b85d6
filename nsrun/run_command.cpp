// Runs nsrun's command. The command stays in nsrun's process group, so that a stop sent to
// the group (Ctrl-C typed at the terminal, a kill of the group) reaches it by itself; nsrun
// hands a stop on only when it reached nsrun alone: a hangup of the terminal whose session
// nsrun leads (which goes to the session's leader only), a kill of nsrun's pid. The stop
// witness tells the one from the other; the command gets each stop once, as a command may
// take a second one as a second stop.
#include "nsrun/run_command.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nsrun/stop_witness.h"

namespace nsrun {

namespace {

constexpr int kStops[] = {SIGHUP, SIGINT, SIGTERM};

std::string Failed(const char *what) { return std::string(what) + ": " + strerror(errno); }

// Ends the child that never got to its command, and collects it.
void EndUnstarted(pid_t child) {
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Whether the command got `signal` already, sent to the group it shares with nsrun: not
// when it left that group, nor when the witness cannot tell (a stop lost is worse than
// one doubled).
bool GroupGotIt(StopWitness &witness, pid_t child, int signal) {
  if (getpgid(child) != getpgrp()) return false;
  return witness.Got(signal).value_or(false);
}

}  // namespace

HeldStops HoldStops() {
  HeldStops stops;
  sigemptyset(&stops.taken);
  for (int signal : kStops) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&stops.taken, signal);
  }
  // An ignored SIGCHLD would have the kernel collect the command unseen.
  struct sigaction child_action;
  if (sigaction(SIGCHLD, nullptr, &child_action) == 0 && child_action.sa_handler == SIG_IGN) {
    stops.child_ignored = true;
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(SIGCHLD, &plain, nullptr);
  }
  sigset_t held = stops.taken;
  sigaddset(&held, SIGCHLD);
  sigprocmask(SIG_BLOCK, &held, &stops.mask_before);
  return stops;
}

int RunCommand(const HeldStops &stops, char *const *command, std::string *why) {
  StopWitness witness;
  if (std::string failed = witness.Start(); !failed.empty()) {
    *why = failed;
    return -1;
  }
  // The child waits for the word to go: a stop that came before the command started (it is
  // pending here, and in the child too when sent to the group after the fork) ends the child
  // before its exec, and nsrun with the stop's status.
  int go[2];
  if (pipe2(go, O_CLOEXEC) != 0) {
    *why = Failed("cannot make a pipe");
    return -1;
  }
  fflush(nullptr);
  // nsrun runs no thread, so its child may use stdio once its exec failed; until then it
  // makes only system calls on what was made before the fork.
  const pid_t child = fork();
  if (child < 0) {
    *why = Failed("cannot start the command");
    close(go[0]);
    close(go[1]);
    return -1;
  }
  if (child == 0) {
    close(go[1]);
    char word = 0;
    ssize_t n;
    while ((n = read(go[0], &word, 1)) < 0 && errno == EINTR) {
    }
    if (n != 1) _exit(125);
    close(go[0]);
    if (stops.child_ignored) {
      struct sigaction ignore = {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      sigaction(SIGCHLD, &ignore, nullptr);
    }
    // A stop pending here was sent to the group: it is the command's, at its default action.
    sigprocmask(SIG_SETMASK, &stops.mask_before, nullptr);
    execvp(command[0], command);
    const int error = errno;
    fprintf(stderr, "nsrun: cannot run %s: %s\n", command[0], strerror(error));
    _exit(error == ENOENT ? 127 : 126);
  }
  close(go[0]);
  sigset_t pending;
  sigpending(&pending);
  for (int signal : kStops) {
    if (!sigismember(&stops.taken, signal) || !sigismember(&pending, signal)) continue;
    close(go[1]);
    EndUnstarted(child);
    return 128 + signal;
  }
  if (write(go[1], "g", 1) != 1) {
    *why = Failed("cannot start the command");
    close(go[1]);
    EndUnstarted(child);
    return -1;
  }
  close(go[1]);

  sigset_t awaited = stops.taken;
  sigaddset(&awaited, SIGCHLD);
  int first_stop = 0;
  sigset_t handed_on;
  sigemptyset(&handed_on);
  int status = 0;
  for (;;) {
    siginfo_t info;
    const int signal = sigwaitinfo(&awaited, &info);
    if (signal < 0) {
      if (errno == EINTR) continue;
      *why = Failed("cannot wait for the command");
      return -1;
    }
    if (signal == SIGCHLD) {
      const pid_t ended = waitpid(child, &status, WNOHANG);
      if (ended == child) break;
      if (ended < 0 && errno != EINTR) {
        *why = Failed("cannot wait for the command");
        return -1;
      }
      continue;
    }
    if (first_stop == 0) first_stop = signal;
    if (sigismember(&handed_on, signal) || GroupGotIt(witness, child, signal)) continue;
    sigaddset(&handed_on, signal);
    kill(child, signal);
  }
  if (first_stop != 0) return 128 + first_stop;
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace nsrun
