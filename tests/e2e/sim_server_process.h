// The simulated-adapter server as a separate process for end-to-end tests: started on a
// free port of 127.0.0.1 with its state in a file, stopped by its process id (SIGTERM,
// then SIGKILL after a time limit), and its adapter inspected through the state file.
#ifndef BRENMOOR_TESTS_E2E_SIM_SERVER_PROCESS_H
#define BRENMOOR_TESTS_E2E_SIM_SERVER_PROCESS_H

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/device_state.h"
#include "tests/support/background_process.h"

namespace e2e {

class SimServerProcess {
 public:
  // Starts the server with `args` (limits, seeds) in the directory `dir`; throws
  // std::runtime_error when it does not report its port within 10 seconds.
  SimServerProcess(const std::string &dir, const std::vector<std::string> &args);
  // Starts another server of the simulator: `program` and its own options, then the state
  // file and `args`; it is up once its standard output holds `ready` and a line end.
  SimServerProcess(const std::string &dir, const std::vector<std::string> &program,
                   const std::string &ready, const std::vector<std::string> &args);
  ~SimServerProcess();
  SimServerProcess(const SimServerProcess &) = delete;
  SimServerProcess &operator=(const SimServerProcess &) = delete;

  int port() const { return port_; }
  pid_t pid() const { return process_ ? process_->pid() : -1; }
  // "127.0.0.1:<port>,<device>".
  std::string RemoteName(const std::string &device = "sim_dev") const;
  // What the server has printed on standard output so far.
  std::string Output() const;

  // Runs `look` on the adapter as the server's connections left it.
  void Inspect(const std::function<void(sim::AdapterParts &)> &look) const;

  // Ends the server and its connection children; the exit status (128 + signal when it
  // was killed), or -1 when it was stopped already.
  int Stop();

 private:
  // Runs `argv` and waits for the `ready` line; the text after `ready` on it.
  std::string Start(const std::string &dir, std::vector<std::string> argv, const std::string &ready);

  std::string state_file_;
  std::unique_ptr<test_support::BackgroundProcess> process_;
  int port_ = 0;
};

}  // namespace e2e

#endif
