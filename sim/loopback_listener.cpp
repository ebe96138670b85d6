// The simulated-adapter server's listening socket on 127.0.0.1, one forked child per connection.
#include "sim/loopback_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sim {
namespace {

void close_keeping_errno(int fd) {
  int saved = errno;
  close(fd);
  errno = saved;
}

}  // namespace

int ServeOnLoopback(int port, const std::string &device) {
  if (signal(SIGCHLD, SIG_IGN) == SIG_ERR) return -1;
  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  const int reuse = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 8) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    close_keeping_errno(listener);
    return -1;
  }
  printf("Serving 127.0.0.1:%d,%s\n", ntohs(address.sin_port), device.c_str());
  for (;;) {
    printf("Waiting for connection on port %d\n", ntohs(address.sin_port));
    fflush(stdout);
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      close_keeping_errno(listener);
      return -1;
    }
    // The server runs no other thread: each connection's child goes on in its C++ (the
    // tests' fork check would fail a test whose server did).
    pid_t child = fork();
    if (child < 0) {
      close_keeping_errno(connection);
      close_keeping_errno(listener);
      return -1;
    }
    if (child == 0) {
      close(listener);
      return connection;
    }
    close(connection);
  }
}

}  // namespace sim
