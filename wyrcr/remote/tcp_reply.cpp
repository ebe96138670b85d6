// Chunked reading of one NUL-ended message (see tcp_reply.h).
#include "wyrcr/remote/tcp_reply.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <algorithm>
#include <cstdint>

#include "platform/platform.h"

namespace wyrcr_tcp {

namespace {

constexpr size_t kChunk = 4096;

int64_t now_ms() {
  timespec ts{};
  plat_clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits until the stream has something to read (data or its end): 1, 0 when the deadline
// passed, -1 with errno. Without a time limit (timeout_ms below 0) it waits for ever.
int wait_readable(int fd, int timeout_ms, int64_t deadline) {
  for (;;) {
    int wait = -1;
    if (timeout_ms >= 0) {
      const int64_t left = deadline - now_ms();
      if (left <= 0) return 0;
      wait = static_cast<int>(std::min<int64_t>(left, timeout_ms));
    }
    pollfd p{fd, POLLIN, 0};
    int ready = plat_poll(&p, 1, wait);
    if (ready > 0) return 1;
    if (ready < 0 && errno != EINTR) return -1;
  }
}

// Looks at the next bytes without taking them: the count, 0 at the end of the stream, -1
// with errno. A descriptor that is not a socket cannot be looked at, so one byte is taken
// at a time from it (nothing past the NUL is taken either way).
ssize_t look(int fd, char *chunk, size_t size, bool *taken) {
  for (;;) {
    ssize_t n = plat_recv(fd, chunk, size, MSG_PEEK);
    if (n >= 0) {
      *taken = false;
      return n;
    }
    if (errno == EINTR) continue;
    if (errno != ENOTSOCK) return -1;
    n = plat_read(fd, chunk, 1);
    if (n < 0 && errno == EINTR) continue;
    *taken = true;
    return n;
  }
}

// Takes exactly `count` bytes already seen by look().
bool take(int fd, char *chunk, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t n = plat_recv(fd, chunk + done, count - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

Message read_message(int fd, char *buffer, int size, int timeout_ms) {
  const int64_t deadline = timeout_ms >= 0 ? now_ms() + timeout_ms : 0;
  const size_t room = static_cast<size_t>(size) - 1;
  size_t stored = 0;
  size_t dropped = 0;
  char chunk[kChunk];
  auto finish = [&](MessageEnd end) {
    buffer[stored] = '\0';
    return Message{end, static_cast<int>(stored)};
  };

  // Without a time limit a blocking descriptor waits in the read itself; a wait first is
  // needed only for the limit, or once a descriptor has said it would block.
  bool wait_first = timeout_ms >= 0;
  for (;;) {
    if (wait_first) {
      int ready = wait_readable(fd, timeout_ms, deadline);
      if (ready == 0) return finish(MessageEnd::kTimedOut);
      if (ready < 0) return finish(MessageEnd::kFailed);
    }
    bool taken = false;
    ssize_t seen = look(fd, chunk, sizeof chunk, &taken);
    if (seen < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return finish(MessageEnd::kFailed);
      wait_first = true;
      continue;
    }
    if (seen == 0) return finish(MessageEnd::kEnded);
    const char *nul = static_cast<const char *>(memchr(chunk, '\0', static_cast<size_t>(seen)));
    const size_t length = nul ? static_cast<size_t>(nul - chunk) : static_cast<size_t>(seen);
    if (!taken && !take(fd, chunk, nul ? length + 1 : length)) return finish(MessageEnd::kFailed);
    const size_t kept = std::min(length, room - stored);
    memcpy(buffer + stored, chunk, kept);
    stored += kept;
    dropped += length - kept;
    if (nul) return finish(dropped ? MessageEnd::kCut : MessageEnd::kComplete);
    if (dropped > kDiscardLimit) return finish(MessageEnd::kOverlong);
  }
}

}  // namespace wyrcr_tcp
