// The namespace runner's mounts: this process enters a private mount namespace of its own
// and makes there what a plan (nsrun/ns_plan.h) says.
#ifndef BRENMOOR_NSRUN_NS_MOUNTS_H
#define BRENMOOR_NSRUN_NS_MOUNTS_H

#include <string>

#include "nsrun/ns_plan.h"

namespace nsrun {

// Enters a new mount namespace, private so that nothing mounted in it reaches the
// machine's, and makes the plan's mounts. `scratch` is an empty folder of the machine that
// this process made: the overlays' layers lie on a tmpfs mounted on it, and it is removed
// from the machine before this returns, whatever covers its path in the namespace then.
// Returns why it failed, or "".
std::string EnterNamespace(const Plan &plan, const std::string &scratch);

}  // namespace nsrun

#endif
