// The framing of the remote protocol as the simulated-adapter server reads and writes it:
// every request and every reply is one text ended by a NUL.
//
//   sim::RemoteRequestReader reader(fd, sim::kRemoteRequestBytes - 1);
//   std::string request;
//   while (reader.Next(&request) == sim::RemoteRequestReader::kRequest) { ... }
#ifndef BRENMOOR_SIM_REMOTE_REQUESTS_H
#define BRENMOOR_SIM_REMOTE_REQUESTS_H

#ifndef BRENMOOR_INSIDE_SIM
#error "this header is internal to the simulated hardware"
#endif

#include <stddef.h>

#include <string>

namespace sim {

// Requests read from one connected socket. What came after a request's NUL is kept for the
// next request, so requests sent back to back are each read whole.
class RemoteRequestReader {
 public:
  enum Result { kRequest,
                kEnded,
                kFailed };

  // A request's text is kept up to `keep` characters; the rest of it up to its NUL is
  // dropped, at most kDropLimit bytes of it.
  RemoteRequestReader(int fd, size_t keep) : fd_(fd), keep_(keep) {}

  // kRequest: the next request in *request (also one the input ended in the middle of);
  // kEnded: the input ended before another request began; kFailed: a read failed or a
  // request ran on for more than kDropLimit bytes past `keep` without its NUL.
  Result Next(std::string *request);

  static constexpr size_t kDropLimit = 64 * 1024;

 private:
  int fd_;
  size_t keep_;
  char chunk_[4096];
  size_t chunk_at_ = 0;    // the next byte of chunk_ not taken yet
  size_t chunk_size_ = 0;  // bytes read into chunk_
};

// Sends `text` and its NUL; false when the socket takes no more.
bool SendRemoteReply(int fd, const std::string &text);

}  // namespace sim

#endif
