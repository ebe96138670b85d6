// A scripted NDC adapter on a simulated node or a pseudo-terminal, for tests of the NDC
// device object.
#include "tests/ndc/fake_ndc.h"

#include <chrono>

namespace ndc_test {

FakeNdc::FakeNdc(Line line, const std::string &path, std::shared_ptr<sim::I2cBus> bus) : adapter_(std::move(bus)) {
  if (line == Line::kVirtual) {
    hooked_path_ = path;
    node_ = std::make_shared<test_support::TimedNode>([this](const uint8_t *bytes, size_t count) { Take(bytes, count); });
    plat_test::AddHook(path, node_);
    return;
  }
  pty_ = std::make_unique<sim::NdcPty>(path, line == Line::kBlockingPty);
  thread_ = std::thread([this] { Serve(); });
}

FakeNdc::~FakeNdc() {
  if (node_) {
    node_->HangUp(plat_test::VirtualNow());  // a descriptor still open on it writes to no one
    plat_test::RemoveHook(hooked_path_);
  }
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void FakeNdc::Script(std::vector<Step> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.assign(steps.begin(), steps.end());
}

void FakeNdc::Queue(const std::vector<uint8_t> &bytes, uint64_t after_us) {
  if (node_)
    node_->Deliver(plat_test::VirtualNow() + after_us, bytes);
  else
    pty_->Send(bytes);
}

std::vector<std::vector<uint8_t>> FakeNdc::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<uint64_t> FakeNdc::Arrivals() {
  std::lock_guard<std::mutex> lock(mutex_);
  return arrivals_;
}

void FakeNdc::Unplug() { node_->HangUp(plat_test::VirtualNow()); }

void FakeNdc::Serve() {
  while (!stop_) {
    std::vector<uint8_t> bytes = pty_->Receive(10);
    if (!bytes.empty()) Take(bytes.data(), bytes.size());
  }
}

void FakeNdc::Take(const uint8_t *bytes, size_t count) {
  reader_.Feed(bytes, count);
  std::vector<uint8_t> request;
  while (reader_.Next(&request)) Answer(request);
}

std::vector<FakeNdc::Part> FakeNdc::Plan(const Step &step, const std::vector<uint8_t> &reply) const {
  std::vector<Part> parts;
  uint64_t after = static_cast<uint64_t>(step.delay_ms) * 1000;
  size_t sent = 0;
  for (size_t piece : step.pieces) {
    if (sent + piece > reply.size()) break;
    parts.push_back({after, std::vector<uint8_t>(reply.begin() + static_cast<long>(sent),
                                                 reply.begin() + static_cast<long>(sent + piece))});
    sent += piece;
    after += static_cast<uint64_t>(step.gap_ms) * 1000;
  }
  parts.push_back({after, std::vector<uint8_t>(reply.begin() + static_cast<long>(sent), reply.end())});
  return parts;
}

void FakeNdc::Answer(const std::vector<uint8_t> &request) {
  const uint64_t now = node_ ? plat_test::VirtualNow() : 0;
  Step step;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    arrivals_.push_back(now);
    if (!steps_.empty()) {
      step = steps_.front();
      steps_.pop_front();
    }
  }
  if (step.hang_up) {
    node_->HangUp(now + static_cast<uint64_t>(step.delay_ms) * 1000);
    return;
  }
  std::vector<uint8_t> reply = step.reply ? *step.reply : adapter_.Answer(request);
  if (step.edit) step.edit(reply);
  if (step.silent) return;
  // On the simulated node each part arrives at its virtual instant. A pseudo-terminal has
  // no such clock: its parts go out one after the other at once, in order (the timing of
  // pieces, delays and late replies is the simulated node's to show).
  for (const Part &part : Plan(step, reply)) {
    if (node_)
      node_->Deliver(now + part.after_us, part.bytes);
    else
      pty_->Send(part.bytes);
  }
}

}  // namespace ndc_test
