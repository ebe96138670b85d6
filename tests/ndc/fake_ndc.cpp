// A scripted NDC adapter on a pseudo-terminal, for tests of the NDC device object.
#include "tests/ndc/fake_ndc.h"

#include <chrono>

namespace ndc_test {
namespace {

void Pause(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

FakeNdc::FakeNdc(const std::string &link, std::shared_ptr<sim::I2cBus> bus, bool blocking_reads)
    : pty_(link, blocking_reads), adapter_(std::move(bus)), thread_([this] { Serve(); }) {}

FakeNdc::~FakeNdc() {
  stop_ = true;
  thread_.join();
}

void FakeNdc::Script(std::vector<Step> steps) {
  std::lock_guard<std::mutex> lock(mutex_);
  steps_.assign(steps.begin(), steps.end());
}

std::vector<std::vector<uint8_t>> FakeNdc::Requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool FakeNdc::WaitForRequests(size_t count) {
  for (int i = 0; i < 200; ++i) {
    if (Requests().size() >= count) return true;
    Pause(10);
  }
  return false;
}

void FakeNdc::Serve() {
  while (!stop_) {
    std::vector<uint8_t> bytes = pty_.Receive(10);
    if (bytes.empty()) continue;
    reader_.Feed(bytes.data(), bytes.size());
    std::vector<uint8_t> request;
    while (reader_.Next(&request)) Answer(request);
  }
}

void FakeNdc::Answer(const std::vector<uint8_t> &request) {
  Step step;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
    if (!steps_.empty()) {
      step = steps_.front();
      steps_.pop_front();
    }
  }
  std::vector<uint8_t> reply = step.reply ? *step.reply : adapter_.Answer(request);
  if (step.edit) step.edit(reply);
  if (step.silent) return;
  Pause(step.delay_ms);
  size_t sent = 0;
  for (size_t piece : step.pieces) {
    if (sent + piece > reply.size()) break;
    pty_.Send(reply.data() + sent, piece);
    sent += piece;
    Pause(step.gap_ms);
  }
  pty_.Send(reply.data() + sent, reply.size() - sent);
}

}  // namespace ndc_test
