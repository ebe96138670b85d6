// The TCP layer of the remote protocol: client connection, forking accept loop, NUL-ended
// messages and the switchable log.
#include "wyrcr/tcp.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/platform.h"
#include "wyrcr/remote/tcp_reply.h"

namespace {

// The log switch; 0 keeps plog silent.
int log_on = 0;

// Closes `fd` keeping the errno of the failure that made the caller give up.
void close_keeping_errno(int fd) {
  // plat_close may change errno, which callers read after the -1.
  int saved = errno;
  plat_close(fd);
  errno = saved;
}

// The port a listening socket is bound to (the system's choice when asked for port 0).
int bound_port(int fd, int fallback) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  // On failure the requested port is used instead; the result feeds only the "Waiting for
  // connection" log line.
  if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) return fallback;
  return ntohs(address.sin_port);
}

void log_peer(const sockaddr_in &peer) {
  // Leaving early also spares the name lookup below, which can be slow, when the log is off.
  if (!log_on) return;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes a peer without a name fail here instead of coming back as digits; the dotted
  // address is logged separately.
  if (getnameinfo(reinterpret_cast<const sockaddr *>(&peer), sizeof peer, host, sizeof host, nullptr, 0,
                  NI_NAMEREQD) != 0)
    snprintf(host, sizeof host, "%s", "????");
  char dotted[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
  plog("Accepted connection from host \"%s\" ", host);
  plog(" (%s)", dotted);
  plog(", port %d\n", ntohs(peer.sin_port));
}

}  // namespace

extern "C" {

void logset(int flag) { log_on = flag; }

void plog(const char *format, ...) {
  if (!log_on) return;
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
  // Flushing keeps pending text out of the stdout buffer, which fork() in open_serv_connection
  // would copy into the child and print twice.
  fflush(stdout);
}

int open_cli_connection(const char *host, int port) {
  plog("open_connection(%s, %d)\n", host ? host : "", port);
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  // getaddrinfo returns its own codes and need not set errno, so a null host and any failed lookup
  // are both reported as EINVAL.
  if (!host || getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) {
    if (found) freeaddrinfo(found);
    errno = EINVAL;
    return -1;
  }
  sockaddr_in address{};
  // The AF_INET hint makes the first result a sockaddr_in; only that one is tried. It is copied
  // out before the list is freed, and the port is set afterwards because the lookup was given no
  // service.
  memcpy(&address, found->ai_addr, sizeof address);
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
    close_keeping_errno(fd);
    return -1;
  }
  return fd;
}

int open_serv_connection(int port) {
  // Ignoring SIGCHLD lets the system reap ended children, as the loop below never waits for them.
  // The setting covers the whole process and is inherited by the children.
  if (signal(SIGCHLD, SIG_IGN) == SIG_ERR) return -1;
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  if (listener < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(listener, 1) != 0) {
    close_keeping_errno(listener);
    return -1;
  }
  const int shown_port = bound_port(listener, port);

  for (;;) {
    plog("Waiting for connection on port %d\n", shown_port);
    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    int connection = accept(listener, reinterpret_cast<sockaddr *>(&peer), &peer_length);
    if (connection < 0) {
      // A signal that interrupts accept is no failure; other errors end the loop.
      if (errno == EINTR) continue;
      close_keeping_errno(listener);
      return -1;
    }
    pid_t child = fork();
    if (child < 0) {
      close_keeping_errno(connection);
      close_keeping_errno(listener);
      return -1;
    }
    // Success returns only in a child, once per client, while the parent keeps accepting. The code
    // after this call therefore runs in a separate process for each connection, and -1 comes back
    // in the parent.
    if (child == 0) {
      plat_close(listener);
      log_peer(peer);
      return connection;
    }
    // The child has its own copy. If the parent kept this one, the client would not see the stream
    // end when the child closes, and descriptors would pile up.
    plat_close(connection);
  }
}

int writen(int fd, const void *data, size_t length) {
  const char *next = static_cast<const char *>(data);
  size_t left = length;
  while (left > 0) {
    // A write may take only part: if 4 of 10 bytes go out, the next turn sends the remaining 6.
    ssize_t written = plat_write(fd, next, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    left -= static_cast<size_t>(written);
    next += written;
  }
  return static_cast<int>(length);
}

int writes(int fd, const char *text) {
  if (!text) {
    errno = EINVAL;
    return -1;
  }
  // The extra byte is the NUL that ends the message for tcp_reads; "ok" sends and returns 3.
  return writen(fd, text, strlen(text) + 1);
}

int tcp_reads(int fd, char *buffer, int size) {
  // Size 1 has room only for the NUL, so it is refused, yet the buffer still becomes an empty
  // string.
  if (!buffer || size < 2) {
    if (buffer && size > 0) buffer[0] = '\0';
    errno = EINVAL;
    return -1;
  }
  wyrcr_tcp::Message message = wyrcr_tcp::read_message(fd, buffer, size, -1);
  switch (message.end) {
    case wyrcr_tcp::MessageEnd::kFailed:
      return -1;
    case wyrcr_tcp::MessageEnd::kOverlong:
    case wyrcr_tcp::MessageEnd::kTimedOut:
      errno = EMSGSIZE;
      return -1;
    // A complete, a cut and an early-ended message all return the stored count, so 0 can mean an
    // empty message or a closed stream.
    default:
      return message.stored;
  }
}

int reads(int fd, char *buffer, int size) { return tcp_reads(fd, buffer, size); }

// This and the wrappers below forward unchanged; here too, success returns in a forked child.
int open_server_connection(int port) { return open_serv_connection(port); }
void set_remote_log(int flag) { logset(flag); }
int read_tcp(int fd, char *buffer, int size) { return tcp_reads(fd, buffer, size); }
int write_tcp(int fd, const char *text) { return writes(fd, text); }
void sleep_function(unsigned int seconds) { plat_sleep(seconds); }

}  // extern "C"
