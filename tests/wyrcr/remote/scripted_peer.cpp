// The scripted remote server: its listener, its one connection and the replies of its script.
#include "tests/wyrcr/remote/scripted_peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "tests/support/loopback.h"

namespace remote_test {

namespace {

constexpr int kWaitMs = 5000;

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<Reply> script, bool reset_at_end)
    : ScriptedPeer(std::move(script), PeerEnd{reset_at_end, "", false}) {}

ScriptedPeer::ScriptedPeer(std::vector<Reply> script, PeerEnd end) : script_(std::move(script)), end_(std::move(end)) {
  listener_ = test_support::ListenOnLoopback(1, &port_, "scripted peer");
  // Started last, since Serve() uses the listener opened above.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  // The thread may still be polling or accepting on listener_, so it must end before the
  // descriptor is closed.
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string ScriptedPeer::Name(const std::string &device) const {
  return "127.0.0.1:" + std::to_string(port_) + "," + device;
}

const std::vector<std::string> &ScriptedPeer::Requests() {
  // The join also makes requests_ and connected_ readable without a lock; later calls skip it.
  if (thread_.joinable()) thread_.join();
  return requests_;
}

bool ScriptedPeer::ConnectionAttempted() {
  pollfd pending{listener_, POLLIN, 0};
  // Polled before the shutdown, because a listener that is shut down can itself report as ready. A
  // connection already accepted no longer shows here, so connected_ covers it after the join.
  bool waiting = poll(&pending, 1, 0) > 0;
  shutdown(listener_, SHUT_RDWR);  // wakes the peer's wait for a connection
  Requests();
  return waiting || connected_;
}

void ScriptedPeer::Serve() {
  pollfd waiting{listener_, POLLIN, 0};
  if (poll(&waiting, 1, kWaitMs) <= 0 || !(waiting.revents & POLLIN)) return;
  int fd = accept(listener_, nullptr, nullptr);
  if (fd < 0) return;
  connected_ = true;
  // Whole seconds only: 5000 ms gives 5 s, and 5500 would also give 5.
  timeval limit{kWaitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  size_t next = 0;
  std::string request;
  while (test_support::ReadMessage(fd, &request)) {
    requests_.push_back(request);
    // Reached with an empty script or one ending in kSilent: with {kSilent}, the second request is
    // recorded and then ends the loop.
    if (next == script_.size()) break;
    const Reply &reply = script_[next++];
    // A silent entry uses up its place in the script but skips the end check below, so another
    // read follows.
    if (!reply) continue;
    if (!test_support::SendAll(fd, *reply + '\0')) break;
    if (next == script_.size()) break;
  }
  if (!end_.unended.empty()) test_support::SendAll(fd, end_.unended);
  // Requests arriving now are still recorded, and the time limit starts afresh with each wait for
  // data.
  if (end_.stay_silent)
    while (test_support::ReadMessage(fd, &request)) requests_.push_back(request);
  if (end_.reset) {
    linger abort{1, 0};  // closing sends a reset instead of the end of input
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close(fd);
}

}  // namespace remote_test
