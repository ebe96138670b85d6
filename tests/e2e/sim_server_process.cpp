// The simulated-adapter server as a separate process of an end-to-end test.
#include "tests/e2e/sim_server_process.h"

#include "sim/shared_device.h"

namespace e2e {

SimServerProcess::SimServerProcess(const std::string &dir, const std::vector<std::string> &args)
    : state_file_(dir + "/adapter.state") {
  // Port 0 lets the kernel pick a free port; the number is read back from the ready line.
  std::vector<std::string> argv = {BRENMOOR_SIM_SERVER, "--port", "0", "--state-file",
                                   state_file_};
  argv.insert(argv.end(), args.begin(), args.end());
  port_ = std::stoi(Start(dir, argv, "Waiting for connection on port "));
}

// No port is read from this server's output, so port() stays 0 and RemoteName() names no usable
// address.
SimServerProcess::SimServerProcess(const std::string &dir, const std::vector<std::string> &program,
                                   const std::string &ready, const std::vector<std::string> &args)
    : state_file_(dir + "/adapter.state") {
  std::vector<std::string> argv = program;
  argv.insert(argv.end(), {"--state-file", state_file_});
  argv.insert(argv.end(), args.begin(), args.end());
  Start(dir, argv, ready);
}

std::string SimServerProcess::Start(const std::string &dir, std::vector<std::string> argv,
                                    const std::string &marker) {
  // The wait for the ready line only guards against a server that hangs: generous, so that
  // a busy machine cannot fail it.
  process_ = std::make_unique<test_support::BackgroundProcess>("server", dir, argv,
                                                               std::vector<std::string>{}, marker, 120);
  // Needs the marker and its line end in the output by now. With "Waiting for connection on port
  // 40123" and a line end, `at` falls on the 4 and "40123" is returned.
  const std::string out = process_->Output();
  const size_t at = out.find(marker) + marker.size();
  return out.substr(at, out.find('\n', at) - at);
}

// Harmless after an explicit Stop(), which leaves `process_` null.
SimServerProcess::~SimServerProcess() { Stop(); }

std::string SimServerProcess::Output() const { return process_ ? process_->Output() : ""; }

std::string SimServerProcess::RemoteName(const std::string &device) const {
  return "127.0.0.1:" + std::to_string(port_) + "," + device;
}

void SimServerProcess::Inspect(const std::function<void(sim::AdapterParts &)> &look) const {
  // Goes by the state file alone and attaches anew each time, so it asks nothing of `process_`.
  sim::SharedDevice::Attach(state_file_)->Transact(look);
}

int SimServerProcess::Stop() {
  if (!process_) return -1;
  const int status = process_->Stop();
  // From here pid() gives -1, Output() an empty string and another Stop() -1, so a test must read
  // the output before it stops the server.
  process_.reset();
  return status;
}

}  // namespace e2e
