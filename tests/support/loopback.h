// Small socket helpers for tests that play a server or a relay on 127.0.0.1.
#ifndef BRENMOOR_TESTS_SUPPORT_LOOPBACK_H
#define BRENMOOR_TESTS_SUPPORT_LOOPBACK_H

#include <stddef.h>

#include <string>

namespace test_support {

// A socket listening on a free port of 127.0.0.1 with `backlog`; *port receives the port.
// Throws std::runtime_error (naming `who`) when it cannot listen.
int ListenOnLoopback(int backlog, int *port, const char *who);

// A socket connected to `port` of 127.0.0.1, or -1.
int ConnectLoopback(int port);

// Sends every byte; false when the other side stops reading or closes (never SIGPIPE).
bool SendAll(int fd, const char *data, size_t length);
inline bool SendAll(int fd, const std::string &bytes) { return SendAll(fd, bytes.data(), bytes.size()); }

// Reads one NUL-ended message into *message (without its NUL); false when the input ends
// or fails first.
bool ReadMessage(int fd, std::string *message);

}  // namespace test_support

#endif
