// The simulated-adapter server's own framing of remote-protocol requests and replies.
#include "sim/remote_requests.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>

namespace sim {

// Bytes left in chunk_ by the last call are used up before the socket is read again. A request may
// span several chunks: each pass appends what still fits under keep_ and counts the rest as
// dropped.
RemoteRequestReader::Result RemoteRequestReader::Next(std::string *request) {
  request->clear();
  bool began = false;
  size_t dropped = 0;
  for (;;) {
    if (chunk_at_ < chunk_size_) {
      began = true;
      const char *from = chunk_ + chunk_at_;
      const size_t left = chunk_size_ - chunk_at_;
      const char *nul = static_cast<const char *>(memchr(from, '\0', left));
      const size_t length = nul ? static_cast<size_t>(nul - from) : left;
      const size_t kept = std::min(length, keep_ - request->size());
      request->append(from, kept);
      dropped += length - kept;
      // Steps over the NUL too, otherwise the next call would find an empty request there.
      chunk_at_ += nul ? length + 1 : length;
      if (nul) return kRequest;
      if (dropped > kDropLimit) return kFailed;
    }
    ssize_t n;
    do {
      n = recv(fd_, chunk_, sizeof chunk_, 0);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return kFailed;
    // A peer that closes without a final NUL still gets its last text handled; the call after that
    // returns kEnded.
    if (n == 0) return began ? kRequest : kEnded;
    chunk_at_ = 0;
    chunk_size_ = static_cast<size_t>(n);
  }
}

bool SendRemoteReply(int fd, const std::string &text) {
  const char *next = text.c_str();
  size_t left = text.size() + 1;  // with its NUL
  while (left > 0) {
    const ssize_t sent = send(fd, next, left, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send may take only part of the text, so the loop goes on from the first unsent byte.
    if (sent <= 0) return false;
    next += sent;
    left -= static_cast<size_t>(sent);
  }
  return true;
}

}  // namespace sim
