// The simulated adapter's side of the remote protocol: the replies to one connection's
// requests, and the loop that serves a connected socket with them.
//
// Every request and reply is one text ended by a NUL. Requests served:
//   "V"                       -> "O 1.4"
//   "i %d"                    -> no reply (the forced I2C secondary address is noted)
//   "O 0x%08x <device>"       -> "O 1" (VSEC supported) for the adapter's own name, else "E"
//   "R 0x%08x"                -> "O 0x%08x" (the word in the connection's address space)
//   "W 0x%08x 0x%08x"         -> "O"
//   "B 0x%08x 0x%08x"         -> "O" and one " 0x%08x" per word, ceil(length / 4) of them
//   "U 0x%08x 0x%08x ..."     -> "O" (whole words, then a partial word as " 0x" + bytes
//                                from the last to the first)
//   "A 0x%x"                  -> "O" when the adapter has that space (kept per connection)
//   "r %d 0x%02x 0x%x 0x%x"   -> "O <count> <hex bytes>" from the I2C memory
//   "w %d 0x%02x 0x%x 0x%x <hex bytes>" -> "O"
//   "S"                       -> "O" and " %d" per answering I2C address
//   "P"                       -> "O"
//   "C"                       -> "O", and the connection ends
//   "x"/"X" cable bytes       -> "E" (the adapter has no cables)
//   a cables-tool command     -> a "-E-" line, then "Finished"
// Anything else, a malformed request, an access before the open and an access the adapter
// refuses get "E" and change nothing.
#ifndef BRENMOOR_SIM_REMOTE_SESSION_H
#define BRENMOOR_SIM_REMOTE_SESSION_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/server_events.h"
#include "sim/shared_device.h"

namespace sim {

constexpr char kRemoteVersionReply[] = "O 1.4";
// Longest request taken whole (a cable write of 2048 bytes is about 4.1 KB).
constexpr int kRemoteRequestBytes = 8192;
// Longest block of "B" and "U": what the protocol's 1536-byte reply buffer holds.
constexpr uint32_t kRemoteBlockBytes = 512;

struct RemoteServerOptions {
  std::string device_name = "sim_dev";
  // Faults: the first connection to have `drop_after` requests answered (0: none) is cut
  // right after that reply, once for the whole server when `counters` are shared by the
  // connections; every reply waits `reply_delay_ms` first.
  long drop_after = 0;
  int reply_delay_ms = 0;
  // The event placed by the server's requests (see server_events.h), counted in `counters`
  // over every connection that shares them (nullptr: each connection counts on its own).
  ServerEventOptions events;
  ServerCounters *counters = nullptr;
};

class RemoteSession {
 public:
  RemoteSession(SharedDevice &shared, const RemoteServerOptions &options);

  // The replies to one request, in order: none for "i", two for a cables-tool command,
  // one otherwise.
  std::vector<std::string> Handle(const std::string &request);
  bool closed() const { return closed_; }
  uint32_t address_space() const { return space_; }
  int forced_i2c_secondary() const { return forced_i2c_secondary_; }
  // The SETs of the event's register that the last request carried out.
  int register_sets() const { return register_sets_; }

 private:
  std::string Open(const std::vector<std::string> &words, const std::string &request);
  std::string ReadWord(const std::vector<std::string> &words);
  std::string WriteWord(const std::vector<std::string> &words);
  std::string ReadBlock(const std::vector<std::string> &words);
  std::string WriteBlock(const std::vector<std::string> &words);
  std::string SetSpace(const std::vector<std::string> &words);
  std::string I2cRead(const std::vector<std::string> &words);
  std::string I2cWrite(const std::vector<std::string> &words);
  std::string I2cScan();
  // The adapter's transaction, with the SETs of the event's register in it counted.
  bool Transact(const std::function<void(AdapterParts &)> &body);

  SharedDevice &shared_;
  RemoteServerOptions options_;
  AccessorId accessor_;
  bool opened_ = false;
  bool closed_ = false;
  uint32_t space_ = kSpaceCr;
  int forced_i2c_secondary_ = -1;
  uint32_t i2c_addr_type_ = 0;
  int register_sets_ = 0;
};

// Serves the requests arriving on `fd` until "C" (0), the end of input (1) or the cut of
// the drop-after fault or of the event (2); -1 when a request cannot be read or a reply
// cannot be sent.
int ServeRemoteConnection(int fd, SharedDevice &shared, const RemoteServerOptions &options);

}  // namespace sim

#endif
