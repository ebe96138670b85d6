// A TCP relay that counts the remote protocol's requests for end-to-end tests.
#include "tests/support/counting_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/loopback.h"

namespace test_support {

// The port is bound and listening before the accepting thread starts, so RemoteName is valid and a
// client can connect as soon as the constructor returns.
CountingProxy::CountingProxy(int server_port) : server_port_(server_port) {
  listener_ = ListenOnLoopback(8, &port_, "counting proxy");
  acceptor_ = std::thread([this] { Accept(); });
}

CountingProxy::~CountingProxy() {
  shutdown(listener_, SHUT_RDWR);  // ends the accept loop
  // The acceptor is joined first because it alone appends to relays_, so the vector can no longer
  // grow while the next loop walks it.
  acceptor_.join();
  for (std::thread &relay : relays_) relay.join();
  close(listener_);
}

std::string CountingProxy::RemoteName(const std::string &device) const {
  return "127.0.0.1:" + std::to_string(port_) + "," + device;
}

std::vector<std::string> CountingProxy::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> taken;
  taken.swap(requests_);
  return taken;
}

void CountingProxy::Accept() {
  for (;;) {
    int client = accept(listener_, nullptr, nullptr);
    // A failed accept, which the destructor's shutdown brings about, is the way out of this loop.
    if (client < 0) return;
    relays_.emplace_back([this, client] { Relay(client); });
  }
}

// Passes bytes both ways until either side closes; requests are cut at their NULs.
void CountingProxy::Relay(int client) {
  int server = ConnectLoopback(server_port_);
  std::string request;
  char buffer[8192];
  pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (server >= 0 && poll(ends, 2, 60000) > 0) {
    // When both ends are ready the client goes first; the server's bytes stay in its socket for
    // the next poll.
    bool from_client = ends[0].revents != 0;
    int from = from_client ? client : server;
    ssize_t n = recv(from, buffer, sizeof buffer, 0);
    if (n <= 0 || !SendAll(from_client ? server : client, buffer, static_cast<size_t>(n))) break;
    if (!from_client) continue;
    std::lock_guard<std::mutex> lock(mutex_);
    // The request text outlives one recv, so reads of "ab\0c" and "d\0" record "ab" and "cd"; a
    // tail without its NUL is never recorded.
    for (ssize_t i = 0; i < n; ++i) {
      if (buffer[i] != '\0') {
        request += buffer[i];
        continue;
      }
      requests_.push_back(request);
      request.clear();
    }
  }
  if (server >= 0) close(server);
  close(client);
}

}  // namespace test_support
