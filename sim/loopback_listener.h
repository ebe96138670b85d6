// The simulated-adapter server's listening side: bound to 127.0.0.1 only, so that the test
// adapter is never reachable from another machine. One forked child per connection.
#ifndef BRENMOOR_SIM_LOOPBACK_LISTENER_H
#define BRENMOOR_SIM_LOOPBACK_LISTENER_H

namespace sim {

// Listens on 127.0.0.1:`port` (0: a port the system chooses) and prints "Waiting for
// connection on port N\n" on standard output before each accept. Returns the accepted
// socket in a forked child; the parent keeps accepting and returns only on a failure (-1,
// errno set). Children are not waited for (SIGCHLD is ignored).
int ServeOnLoopback(int port);

}  // namespace sim

#endif
