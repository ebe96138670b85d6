// brenmoor_sim_server: serves one simulated adapter (ICMD engine and Zva firmware) to
// remote clients through the remote protocol, one forked child per connection, all of them
// sharing the adapter's state. Test support and demo only; see sim_server_options.h for
// the command line.
#include <signal.h>
#include <stdio.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <stdexcept>

#include "sim/end_signals.h"
#include "sim/loopback_listener.h"
#include "sim/remote_session.h"
#include "sim/server_events.h"
#include "sim/shared_device.h"
#include "sim/sim_server_options.h"
#include "sim/usage_error.h"

namespace {

// The server leads its own process group, which its connection children join: ending the
// group ends them all. SIGTERM, SIGINT and SIGHUP end the server so, with status 0.
void end_server(int) {
  signal(SIGTERM, SIG_IGN);
  kill(0, SIGTERM);
  _exit(0);
}

}  // namespace

int main(int argc, char **argv) {
  sim::ServerOptions options;
  std::string error;
  if (!sim::ParseServerOptions(argc, argv, &options, &error)) {
    return sim::RefuseUsage("brenmoor_sim_server", error, sim::kServerUsage);
  }
  if (options.help) {
    fputs(sim::kServerUsage, stdout);
    return 0;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);

  std::unique_ptr<sim::SharedDevice> shared;
  try {
    sim::DeviceOptions device;
    device.hw_id = options.hw_id;
    shared = sim::MakeServerDevice(options, device);
  } catch (const std::exception &e) {
    fprintf(stderr, "brenmoor_sim_server: %s\n", e.what());
    return 1;
  }

  // The drop-after fault cuts one connection of the whole server, and the events count
  // the requests of the whole server: the connection children share their counts.
  options.remote.counters = sim::MapServerCounters();
  if (!options.remote.counters) {
    perror("brenmoor_sim_server: mmap");
    return 1;
  }

  if (getpgrp() != getpid() && setpgid(0, 0) != 0) {
    perror("brenmoor_sim_server: setpgid");
    return 1;
  }
  const pid_t server = getpid();
  const sigset_t caught = sim::CatchEndSignals(end_server);
  signal(SIGPIPE, SIG_IGN);  // a client gone mid-reply fails the write instead

  // "Serving 127.0.0.1:N,<device>" tells the caller the name to open, and "Waiting for
  // connection on port N" the port.
  int fd = sim::ServeOnLoopback(options.port, options.remote.device_name);
  if (fd < 0) {
    perror("brenmoor_sim_server: listening");
    return 1;
  }

  // A connection child: it ends with its connection, or with the server, which ends it by
  // SIGTERM even when the server was started with SIGTERM ignored.
  sim::DefaultEndSignals(caught);
  signal(SIGTERM, SIG_DFL);
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != server) _exit(0);
  int rc = sim::ServeRemoteConnection(fd, *shared, options.remote);
  close(fd);
  _exit(rc < 0 ? 1 : 0);
}
