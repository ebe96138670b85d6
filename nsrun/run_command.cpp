// Runs nsrun's command in nsrun's own place. nsrun makes only a mount namespace, which the
// command keeps across the exec: nothing is left for a parent to do once the mounts are
// made and the scratch folder is gone. So every stop, whoever sends it to the group or the
// pid, reaches the command once, and a run killed with SIGKILL leaves nothing running.
#include "nsrun/run_command.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace nsrun {

namespace {

constexpr int kStops[] = {SIGHUP, SIGINT, SIGTERM};

}  // namespace

HeldStops HoldStops() {
  HeldStops stops;
  sigemptyset(&stops.taken);
  for (int signal : kStops) {
    struct sigaction old;
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&stops.taken, signal);
  }
  sigprocmask(SIG_BLOCK, &stops.taken, &stops.mask_before);
  return stops;
}

void RunCommand(const HeldStops &stops, char *const *command) {
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  for (int signal : kStops)
    if (sigismember(&stops.taken, signal) && sigismember(&pending, signal)) exit(128 + signal);
  // A stop that comes from here on is the command's: unblocked, it ends nsrun as it would
  // the command (or, blocked where nsrun was started, waits in the command).
  sigprocmask(SIG_SETMASK, &stops.mask_before, nullptr);
  execvp(command[0], command);
  const int error = errno;
  fprintf(stderr, "nsrun: cannot run %s: %s\n", command[0], strerror(error));
  exit(error == ENOENT ? 127 : 126);
}

}  // namespace nsrun
