// Runs nsrun's command in nsrun's own place (its process, its pid): the stops that come
// while the namespace is made are held, and one that came ends nsrun without the command.
#ifndef BRENMOOR_NSRUN_RUN_COMMAND_H
#define BRENMOOR_NSRUN_RUN_COMMAND_H

#include <signal.h>

namespace nsrun {

// The stops nsrun takes (HUP, INT and TERM, but those ignored where it was started, which
// stay ignored, as in the command), blocked from the moment they are held.
struct HeldStops {
  sigset_t taken;
  sigset_t mask_before;  // the signal mask nsrun was started with, the command's
};

// Blocks the stops nsrun takes: one that comes from now on waits until RunCommand looks at
// it. Nothing else changes: the dispositions nsrun was started with are the command's.
HeldStops HoldStops();

// Runs `command` (argv, ending with a null pointer) in place of nsrun, with the signal mask
// nsrun was started with. A stop that came while held ends nsrun with 128+N instead (the
// lowest, if more came). A command that cannot be run ends nsrun with a "nsrun: " line and
// 127 when it was not found, 126 when it was but cannot be run.
[[noreturn]] void RunCommand(const HeldStops &stops, char *const *command);

}  // namespace nsrun

#endif
