// Stand-in ssh plug-in: the "ssh" connection is a plain TCP connection to host:port that
// carries the same NUL-terminated texts, so the remote protocol can run over the ssh road.
//
// Test control: TUNNELRIG_STANDIN=refuse makes every connection refused (result 1);
// TUNNELRIG_STANDIN=unavailable makes ssh unavailable (result 2, the caller falls back to
// TCP). A connection that cannot be made is unavailable too.
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "wyrcr/wyrcr_plugins.h"

namespace {

constexpr int kConnected = 0;
constexpr int kRefused = 1;
constexpr int kUnavailable = 2;

struct Connection {
  int fd;
};

bool mode_is(const char *mode) {
  const char *value = getenv("TUNNELRIG_STANDIN");
  return value && strcmp(value, mode) == 0;
}

int connect_tcp(const char *host, int port) {
  char service[16];
  snprintf(service, sizeof service, "%d", port);
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo *found = nullptr;
  if (getaddrinfo(host, service, &hints, &found) != 0 || !found) return -1;
  int fd = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
  if (fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
    close(fd);
    fd = -1;
  }
  freeaddrinfo(found);
  return fd;
}

// One byte; 1, 0 at the end of input, -1 on failure.
int read_byte(int fd, char *c) {
  for (;;) {
    ssize_t n = read(fd, c, 1);
    if (n >= 0) return static_cast<int>(n);
    if (errno != EINTR) return -1;
  }
}

}  // namespace

extern "C" {

int set_up_client_connection(const char *host, int port, void **connection) {
  if (!host || !connection) return kUnavailable;
  if (mode_is("refuse")) return kRefused;
  if (mode_is("unavailable")) return kUnavailable;
  int fd = connect_tcp(host, port);
  if (fd < 0) return kUnavailable;
  auto *c = static_cast<Connection *>(malloc(sizeof(Connection)));
  if (!c) {
    close(fd);
    return kUnavailable;
  }
  c->fd = fd;
  *connection = c;
  return kConnected;
}

int shut_down_ssh(void *connection) {
  if (!connection) return -1;
  auto *c = static_cast<Connection *>(connection);
  int result = close(c->fd);
  free(c);
  return result;
}

// Sends the text with its NUL: the bytes written, or -1.
int write_ssh(const char *text, void *connection) {
  if (!text || !connection) return -1;
  int fd = static_cast<Connection *>(connection)->fd;
  size_t length = strlen(text) + 1;
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(fd, text + done, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int>(length);
}

// One reply up to its NUL, stored with a NUL in at most WYRCR_SSH_REPLY_MAX bytes; a longer
// reply is still read to its end so the next reply starts in step. The characters stored,
// or -1.
int read_ssh(char *buffer, void *connection) {
  if (!buffer || !connection) return -1;
  int fd = static_cast<Connection *>(connection)->fd;
  int stored = 0;
  for (;;) {
    char c = 0;
    int n = read_byte(fd, &c);
    if (n < 0) {
      buffer[stored] = '\0';
      return -1;
    }
    if (n == 0 || c == '\0') break;
    if (stored < WYRCR_SSH_REPLY_MAX - 1) buffer[stored++] = c;
  }
  buffer[stored] = '\0';
  return stored;
}

int remove_host(const char *host, int) { return host ? 0 : -1; }

int add_host(const char *host, int, int) { return host ? 0 : -1; }

}  // extern "C"
