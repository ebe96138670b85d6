// The simulated-adapter server's listening side: bound to 127.0.0.1 only, so that the test
// adapter is never reachable from another machine. One forked child per connection.
#ifndef BRENMOOR_SIM_LOOPBACK_LISTENER_H
#define BRENMOOR_SIM_LOOPBACK_LISTENER_H

#include <string>

namespace sim {

// Listens on 127.0.0.1:`port` (0: a port the system chooses), prints once "Serving
// 127.0.0.1:N,<device>\n" (the name a client opens) and "Waiting for connection on port
// N\n" before each accept, on standard output. Returns the accepted socket in a forked
// child; the parent keeps accepting and returns only on a failure (-1, errno set).
// Children are not waited for (SIGCHLD is ignored).
int ServeOnLoopback(int port, const std::string &device);

}  // namespace sim

#endif
