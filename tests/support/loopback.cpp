// Small socket helpers for tests that play a server or a relay on 127.0.0.1.
#include "tests/support/loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace test_support {

namespace {

sockaddr_in Loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return address;
}

}  // namespace

int ListenOnLoopback(int backlog, int *port, const char *who) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 makes the kernel pick a free port at bind; getsockname then reads the choice back into
  // the same structure.
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    if (fd >= 0) close(fd);
    throw std::runtime_error(std::string(who) + ": cannot listen");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int ConnectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(port);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// send may take only part of the data, so the loop moves on by what was accepted. MSG_NOSIGNAL
// turns a closed peer into an error return, and a length of 0 succeeds without a call.
bool SendAll(int fd, const char *data, size_t length) {
  while (length > 0) {
    ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadMessage(int fd, std::string *message) {
  message->clear();
  char c;
  // Reading byte by byte leaves whatever follows the NUL in the socket for the next call: from
  // "ab\0cd" this takes "ab" and leaves "cd". On false, *message holds the bytes read so far.
  while (read(fd, &c, 1) == 1) {
    if (c == '\0') return true;
    *message += c;
  }
  return false;
}

}  // namespace test_support
