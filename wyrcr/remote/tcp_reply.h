// Reading one NUL-ended message from a connected socket, for both sides of the remote
// protocol.
//
// The stream is read in chunks rather than byte by byte, yet nothing past the message's
// NUL is taken from it: a chunk is first looked at in place and then only the bytes up to
// and including the NUL are consumed, so the next message (several may follow one request)
// stays in the stream. Bytes beyond the caller's buffer are dropped, at most a bounded
// number of them, and the wait for a whole message can be bounded in time.
#ifndef BRENMOOR_WYRCR_TCP_REPLY_H
#define BRENMOOR_WYRCR_TCP_REPLY_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stddef.h>

namespace wyrcr_tcp {

// Bytes past a full buffer that are dropped while looking for the message's NUL; a
// message longer than that is given up.
constexpr size_t kDiscardLimit = 64 * 1024;

enum class MessageEnd {
  kComplete,  // the NUL arrived and the message fits the buffer
  kCut,       // the NUL arrived after bytes that did not fit (dropped)
  kEnded,     // the stream ended before the NUL (nothing more will come)
  kFailed,    // a read failed (errno set)
  kTimedOut,  // the time allowed passed before the NUL
  kOverlong,  // more than kDiscardLimit bytes were dropped without a NUL
};

struct Message {
  MessageEnd end;
  int stored;  // characters stored before the terminating NUL the buffer always gets
};

// Reads one message into buffer (at most size - 1 characters and a NUL; size must be at
// least 1). timeout_ms below 0 waits for ever; otherwise the whole message must arrive
// within that time.
Message read_message(int fd, char *buffer, int size, int timeout_ms);

}  // namespace wyrcr_tcp

#endif
