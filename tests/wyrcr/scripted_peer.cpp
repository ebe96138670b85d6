/*
 * Plays the far end of a remote connection from a thread of its own. The constructor binds a
 * loopback listener on a free port and starts Serve, which takes one client, collects its
 * NUL-ended requests and sends the scripted replies in order; afterwards it may send unended
 * bytes, stay silent or reset the connection, as the PeerEnd says. requests_ and connected_ are
 * written by that thread without a lock, so Requests and ConnectionAttempted join it before they
 * read them.
 */
#include "tests/wyrcr/scripted_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <stdexcept>

namespace remote_test {

namespace {

constexpr int kWaitMs = 5000;

// Sends every byte unless the client stops reading or closes (no SIGPIPE for this thread).
bool SendAll(int fd, const std::string &bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<Reply> script, bool reset_at_end)
    : ScriptedPeer(std::move(script), PeerEnd{reset_at_end, "", false}) {}

ScriptedPeer::ScriptedPeer(std::vector<Reply> script, PeerEnd end) : script_(std::move(script)), end_(std::move(end)) {
  listener_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      listen(listener_, 1) != 0 || getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
    throw std::runtime_error("scripted peer: cannot listen");
  port_ = ntohs(address.sin_port);
  // Started last, because Serve waits on listener_, which must be listening by then.
  thread_ = std::thread([this] { Serve(); });
}

ScriptedPeer::~ScriptedPeer() {
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) close(listener_);
}

std::string ScriptedPeer::Name(const std::string &device) const {
  return "127.0.0.1:" + std::to_string(port_) + "," + device;
}

const std::vector<std::string> &ScriptedPeer::Requests() {
  // The join lasts until Serve returns: after the script's last reply, when the client closes, or
  // when a 5-second limit runs out.
  if (thread_.joinable()) thread_.join();
  return requests_;
}

bool ScriptedPeer::ConnectionAttempted() {
  pollfd pending{listener_, POLLIN, 0};
  // Looked at before the shutdown, with no waiting: it catches a client still queued that Serve
  // has not accepted.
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
  timeval limit{kWaitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  size_t next = 0;
  std::string request;
  char c;
  while (read(fd, &c, 1) == 1) {
    if (c != '\0') {
      request += c;
      continue;
    }
    requests_.push_back(request);
    request.clear();
    // True here when the script is empty or its last entry was no reply. With the one-entry script
    // {nullopt}, request 1 goes unanswered and request 2 is recorded, then ends the loop.
    if (next == script_.size()) break;
    const Reply &reply = script_[next++];
    // An empty entry uses up its turn and sends nothing, so the client waits for a reply while
    // Serve reads on.
    if (!reply) continue;
    std::string bytes = *reply;
    bytes += '\0';
    if (!SendAll(fd, bytes)) break;
    if (next == script_.size()) break;
  }
  if (!end_.unended.empty()) SendAll(fd, end_.unended);
  if (end_.stay_silent) {
    // Goes on recording requests without answering until the client closes or the receive limit
    // passes.
    while (read(fd, &c, 1) == 1) {
      if (c != '\0') {
        request += c;
        continue;
      }
      requests_.push_back(request);
      request.clear();
    }
  }
  if (end_.reset) {
    linger abort{1, 0};  // closing sends a reset instead of the end of input
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  }
  close(fd);
}

}  // namespace remote_test
