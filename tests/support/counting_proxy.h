// A TCP relay for end-to-end tests that counts the remote protocol's requests: it listens
// on a free port of 127.0.0.1 and passes every connection on to the server's port,
// recording each NUL-ended request the client sends. The client is pointed at the relay
// instead of the server; nothing is changed on the way.
#ifndef BRENMOOR_TESTS_SUPPORT_COUNTING_PROXY_H
#define BRENMOOR_TESTS_SUPPORT_COUNTING_PROXY_H

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class CountingProxy {
 public:
  explicit CountingProxy(int server_port);
  ~CountingProxy();
  CountingProxy(const CountingProxy &) = delete;
  CountingProxy &operator=(const CountingProxy &) = delete;

  // "127.0.0.1:<relay port>,<device>".
  std::string RemoteName(const std::string &device = "sim_dev") const;

  // The requests seen since the last Take, in order (the relay keeps counting). Call it
  // only when the client has finished: every connection it made is then closed.
  std::vector<std::string> Take();

 private:
  void Accept();
  void Relay(int client);

  int server_port_ = 0;
  int listener_ = -1;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::vector<std::thread> relays_;
  std::thread acceptor_;
};

}  // namespace test_support

#endif
