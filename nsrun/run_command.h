// Runs nsrun's command and waits for it: the stops that reach nsrun are kept until the
// command ends, and one that reached nsrun alone is handed on to the command.
#ifndef BRENMOOR_NSRUN_RUN_COMMAND_H
#define BRENMOOR_NSRUN_RUN_COMMAND_H

#include <signal.h>

#include <string>

namespace nsrun {

// The stops nsrun takes (HUP, INT and TERM, but those ignored where it was started, which
// stay ignored, as in the command), blocked from the moment they are held until nsrun ends.
struct HeldStops {
  sigset_t taken;
  sigset_t mask_before;        // the signal mask nsrun was started with, the command's
  bool child_ignored = false;  // SIGCHLD was ignored where nsrun was started
};

// Blocks the stops nsrun takes, and SIGCHLD, which it waits for instead of the command's
// end: a stop that comes from now on waits until RunCommand looks at it.
HeldStops HoldStops();

// Runs `command` (argv, ending with a null pointer) and waits for it. A stop that came
// before the command started ends the run without it. Returns nsrun's status: 128+N once
// the command ended when stop N reached nsrun (the first, if more did), else the command's
// (128+N when signal N ended it); or -1 with `why` set when the command could not be run.
int RunCommand(const HeldStops &stops, char *const *command, std::string *why);

}  // namespace nsrun

#endif
