// A scripted NDC adapter for tests, answering each request from a simulated I2C bus. Its
// line to the host is either a simulated node on the platform seam's virtual clock (the
// default: delays and time-outs are exact whatever the machine's load, and every request
// is seen the moment it is written) or a real pseudo-terminal whose slave is linked under a
// name with "ndc-" in it, served by a thread in real time. Each request takes the next
// scripted step (the default answers at once, in one piece): a delay, a reply cut into
// pieces with gaps, replaced reply bytes, silence, or a hang-up. Bytes can also be queued
// before any request (the version query sends none).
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
#include "tests/support/timed_node.h"

namespace ndc_test {

struct Step {
  int delay_ms = 0;                           // before the first byte of the reply
  std::vector<size_t> pieces;                 // sizes of the first pieces; the rest follows in one
  int gap_ms = 0;                             // between pieces
  std::optional<std::vector<uint8_t>> reply;  // sent instead of the adapter's answer
  // Changes the adapter's answer before it is sent (a wrong byte, say).
  std::function<void(std::vector<uint8_t> &)> edit;
  bool silent = false;   // no answer at all
  bool hang_up = false;  // the node hangs up `delay_ms` after the request (virtual line)
};

enum class Line {
  kVirtual,      // a simulated node at a system path, on the seam's virtual clock
  kPty,          // a pseudo-terminal whose reads return at once, possibly with nothing
  kBlockingPty,  // a pseudo-terminal whose reads wait for a byte
};

class FakeNdc {
 public:
  // The node is made at `path`: a system path for the virtual line (the seam must record
  // sleeps), the real path of the link for a pseudo-terminal. The bus is the one the
  // adapter drives.
  FakeNdc(Line line, const std::string &path, std::shared_ptr<sim::I2cBus> bus);
  ~FakeNdc();
  FakeNdc(const FakeNdc &) = delete;
  FakeNdc &operator=(const FakeNdc &) = delete;

  // How the coming requests are answered, in order; later requests get the default.
  void Script(std::vector<Step> steps);
  // Bytes the host finds in the node before it sends anything, or on the virtual line
  // `after_us` from now.
  void Queue(const std::vector<uint8_t> &bytes, uint64_t after_us = 0);
  // Every request received so far, in order.
  std::vector<std::vector<uint8_t>> Requests();
  // The virtual instant at which each request arrived (virtual line).
  std::vector<uint64_t> Arrivals();
  // The node hangs up now (virtual line): the adapter is unplugged.
  void Unplug();
  sim::NdcAdapter &adapter() { return adapter_; }

 private:
  // The bytes of one reply and how long after the request each part is due.
  struct Part {
    uint64_t after_us;
    std::vector<uint8_t> bytes;
  };
  void Serve();
  void Take(const uint8_t *bytes, size_t count);
  void Answer(const std::vector<uint8_t> &request);
  std::vector<Part> Plan(const Step &step, const std::vector<uint8_t> &reply) const;

  sim::NdcAdapter adapter_;
  sim::NdcRequestReader reader_;
  std::mutex mutex_;
  std::deque<Step> steps_;
  std::vector<std::vector<uint8_t>> requests_;
  std::vector<uint64_t> arrivals_;
  // The virtual line.
  std::string hooked_path_;
  std::shared_ptr<test_support::TimedNode> node_;
  // The pseudo-terminal line.
  std::unique_ptr<sim::NdcPty> pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace ndc_test

#endif
