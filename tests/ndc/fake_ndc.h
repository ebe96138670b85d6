// A scripted NDC adapter for tests: a pseudo-terminal whose slave is linked under a name
// with "ndc-" in it, and a thread on the master that answers each request from a simulated
// I2C bus. Each request takes the next scripted step (the default answers at once, in
// one piece): a delay, a reply cut into pieces with gaps, replaced reply bytes, or silence.
// Bytes can also be queued before any request (the version query sends none).
#ifndef BRENMOOR_TESTS_NDC_FAKE_NDC_H
#define BRENMOOR_TESTS_NDC_FAKE_NDC_H

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim/i2c_bus.h"
#include "sim/ndc_adapter.h"
#include "sim/ndc_pty.h"

namespace ndc_test {

struct Step {
  int delay_ms = 0;                           // before the first byte of the reply
  std::vector<size_t> pieces;                 // sizes of the first pieces; the rest follows in one
  int gap_ms = 0;                             // between pieces
  std::optional<std::vector<uint8_t>> reply;  // sent instead of the adapter's answer
  // Changes the adapter's answer before it is sent (a wrong byte, say).
  std::function<void(std::vector<uint8_t> &)> edit;
  bool silent = false;  // no answer at all
};

class FakeNdc {
 public:
  // The link is made at `link`; the bus is the one the adapter drives.
  FakeNdc(const std::string &link, std::shared_ptr<sim::I2cBus> bus, bool blocking_reads = false);
  ~FakeNdc();

  const std::string &link() const { return pty_.link(); }
  // How the coming requests are answered, in order; later requests get the default.
  void Script(std::vector<Step> steps);
  // Bytes the host finds in the node before it sends anything.
  void Queue(const std::vector<uint8_t> &bytes) { pty_.Send(bytes); }
  // Every request received so far, in order.
  std::vector<std::vector<uint8_t>> Requests();
  // Waits (up to two seconds) until `count` requests have been received.
  bool WaitForRequests(size_t count);
  sim::NdcAdapter &adapter() { return adapter_; }

 private:
  void Serve();
  void Answer(const std::vector<uint8_t> &request);

  sim::NdcPty pty_;
  sim::NdcAdapter adapter_;
  sim::NdcRequestReader reader_;
  std::mutex mutex_;
  std::deque<Step> steps_;
  std::vector<std::vector<uint8_t>> requests_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ndc_test

#endif
