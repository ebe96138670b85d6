// A scripted remote server for client tests: it listens on 127.0.0.1 at a free port,
// accepts one connection, records every NUL-ended request and answers each with the next
// reply of its script. Once the script is spent it closes the connection, so a client
// that asks more gets end of input instead of waiting (or, asked for, resets it, so the
// client's next read fails and its next write raises SIGPIPE, or it sends bytes without
// a NUL, or it stays silent). Every wait has a time limit.
#ifndef BRENMOOR_TESTS_WYRCR_SCRIPTED_PEER_H
#define BRENMOOR_TESTS_WYRCR_SCRIPTED_PEER_H

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace remote_test {

// One answer: the bytes sent back (a NUL is appended; a NUL inside makes several
// replies), or no answer at all.
using Reply = std::optional<std::string>;

// No reply (requests the client sends without waiting).
inline const Reply kSilent = std::nullopt;

// How the peer ends once its script is spent.
struct PeerEnd {
  bool reset = false;        // reset the connection instead of closing it
  std::string unended;       // bytes sent last, with no NUL after them
  bool stay_silent = false;  // keep the connection open, answering nothing, until the
                             // client closes it or the time limit passes
};

class ScriptedPeer {
 public:
  explicit ScriptedPeer(std::vector<Reply> script, bool reset_at_end = false);
  ScriptedPeer(std::vector<Reply> script, PeerEnd end);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer &) = delete;
  ScriptedPeer &operator=(const ScriptedPeer &) = delete;

  int port() const { return port_; }
  // A remote device name for this peer.
  std::string Name(const std::string &device) const;

  // Waits for the peer to finish (the client closed, the script ran out, or the time
  // limit passed) and gives what it saw.
  const std::vector<std::string> &Requests();
  // For a client that must not connect at all: stops listening at once and tells whether
  // a connection was made or is waiting.
  bool ConnectionAttempted();

 private:
  void Serve();

  std::vector<Reply> script_;
  PeerEnd end_;
  std::vector<std::string> requests_;
  bool connected_ = false;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace remote_test

#endif
