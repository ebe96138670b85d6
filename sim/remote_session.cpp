// The simulated adapter's side of one remote-protocol connection.
#include "sim/remote_session.h"

#include <errno.h>
#include <sys/socket.h>
#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "sim/hex_text.h"
#include "sim/remote_requests.h"

namespace sim {

namespace {

// Serves both as the whole reply to a write and as the start of a block reply, to which ReadBlock
// appends its words.
const std::string kOk = "O";
const std::string kRefused = "E";
constexpr char kNoCables[] = "-E- The simulated adapter has no cables\n";
constexpr char kCablesDone[] = "Finished";

// The request's words, split at every blank (two blanks in a row give an empty word, so
// a request with stray blanks does not parse).
std::vector<std::string> SplitWords(const std::string &text) {
  // The result holds at least one word, even for an empty request, so Handle may read words[0]
  // unchecked. "R " gives "R" and an empty word, which ParseNumber then refuses.
  std::vector<std::string> words;
  size_t start = 0;
  for (;;) {
    size_t blank = text.find(' ', start);
    words.push_back(text.substr(start, blank == std::string::npos ? std::string::npos
                                                                  : blank - start));
    if (blank == std::string::npos) return words;
    start = blank + 1;
  }
}

// An unsigned number with base detection, the whole word, at most `max`.
bool ParseNumber(const std::string &word, uint64_t max, uint64_t *out) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge value; asking
  // for a digit first rules both out.
  if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0]))) return false;
  errno = 0;
  char *end = nullptr;
  // Base 0 reads "0x10" as 16, "10" as 10 and "010" as 8.
  unsigned long long v = std::strtoull(word.c_str(), &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

bool ParseU32(const std::string &word, uint32_t *out) {
  uint64_t v = 0;
  if (!ParseNumber(word, UINT32_MAX, &v)) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Exactly `count` bytes as two hexadecimal digits each.
bool ParseHexBytes(const std::string &text, size_t count, std::vector<uint8_t> *out) {
  // With the size settled first, both digit indexes in the loop stay inside the text.
  if (text.size() != 2 * count) return false;
  out->clear();
  for (size_t i = 0; i < count; ++i) {
    int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}

// A cables-tool command: "%c %s %c" or "%c %s %c %s" (a letter no other request uses).
bool IsCablesToolCommand(const std::vector<std::string> &words) {
  return (words.size() == 3 || words.size() == 4) && words[0].size() == 1 &&
         !words[1].empty() && words[2].size() == 1;
}

// Lists "x" and "X" as well, so that a cable request shaped like a cables-tool command gets "E"
// and not the two-part cables answer.
bool IsProtocolLetter(char c) {
  return std::string("ViORWBUArwSPCxX").find(c) != std::string::npos;
}

}  // namespace

// One accessor is taken for the life of the session, and its device reads and writes are all made
// under it.
RemoteSession::RemoteSession(SharedDevice &shared, const RemoteServerOptions &options)
    : shared_(shared), options_(options), accessor_(shared.NewAccessor()) {}

// Remembers the journal's size before the body runs and afterwards looks only at the entries added
// since, counting SETs of the watched register. The scan happens inside the shared transaction.
// With a negative set_register nothing is watched and the scan is skipped.
bool RemoteSession::Transact(const std::function<void(AdapterParts &)> &body) {
  const int watched = options_.events.set_register;
  return shared_.Transact([&](AdapterParts &a) {
    const size_t first = a.device.journal().Size();
    body(a);
    if (watched < 0) return;
    const std::vector<JournalEntry> &entries = a.device.journal().Entries();
    for (size_t i = first; i < entries.size(); ++i) {
      const JournalEntry &e = entries[i];
      if (e.kind == JournalEntry::Kind::kRegister && e.reg_id == watched && e.method == kMethodSet)
        ++register_sets_;
    }
  });
}

std::vector<std::string> RemoteSession::Handle(const std::string &request) {
  // Transact only ever adds to this count, so it has to start from zero here.
  register_sets_ = 0;
  const std::vector<std::string> words = SplitWords(request);
  const std::string &verb = words[0];
  if (verb == "V" && words.size() == 1) return {kRemoteVersionReply};
  if (verb == "i") {
    // No reply at all: the client does not read one.
    if (words.size() == 2) {
      char *end = nullptr;
      long secondary = std::strtol(words[1].c_str(), &end, 10);
      // A malformed or out-of-range address leaves the one noted earlier in place; 0 to 127 is the
      // 7-bit address range.
      if (!words[1].empty() && *end == '\0' && secondary >= 0 && secondary < 128)
        forced_i2c_secondary_ = static_cast<int>(secondary);
    }
    return {};
  }
  // Gets the raw request as well, because a device name may itself contain blanks that the split
  // has taken apart.
  if (verb == "O") return {Open(words, request)};
  if (verb == "C" && words.size() == 1) {
    closed_ = true;
    return {kOk};
  }
  if (verb == "P" && words.size() == 1) return {kOk};
  // The requests above work without an open device; everything below touches the adapter and must
  // stay behind this test.
  if (!opened_) {
    if (verb.size() == 1 && !IsProtocolLetter(verb[0]) && IsCablesToolCommand(words))
      return {kNoCables, kCablesDone};
    return {kRefused};
  }
  if (verb == "R") return {ReadWord(words)};
  if (verb == "W") return {WriteWord(words)};
  if (verb == "B") return {ReadBlock(words)};
  if (verb == "U") return {WriteBlock(words)};
  if (verb == "A") return {SetSpace(words)};
  if (verb == "r") return {I2cRead(words)};
  if (verb == "w") return {I2cWrite(words)};
  if (verb == "S" && words.size() == 1) return {I2cScan()};
  if (verb.size() == 1 && !IsProtocolLetter(verb[0]) && IsCablesToolCommand(words))
    return {kNoCables, kCablesDone};
  // "x"/"X" (no cables here), unknown and malformed requests.
  return {kRefused};
}

std::string RemoteSession::Open(const std::vector<std::string> &words,
                                const std::string &request) {
  // "O 0x%08x " and the device, which is everything after that blank.
  uint32_t addr_type = 0;
  if (words.size() < 3 || !ParseU32(words[1], &addr_type)) return kRefused;
  // Skips two words and the blank after each. In "O 0x00000000 sim_dev" that is 1 + 1 + 10 + 1 =
  // 13 characters, so the name starts at index 13. The check for three words guarantees that the
  // second blank exists.
  const std::string device = request.substr(words[0].size() + 1 + words[1].size() + 1);
  if (device != options_.device_name) return kRefused;
  // Set only once the name matches. A later open that is refused does not close a session already
  // open.
  opened_ = true;
  i2c_addr_type_ = addr_type;
  return "O 1";
}

std::string RemoteSession::ReadWord(const std::vector<std::string> &words) {
  uint32_t offset = 0;
  if (words.size() != 2 || !ParseU32(words[1], &offset)) return kRefused;
  bool ok = false;
  uint32_t value = 0;
  Transact([&](AdapterParts &a) { ok = a.device.Read(space_, offset, &value, accessor_); });
  return ok ? "O " + Hex32(value) : kRefused;
}

std::string RemoteSession::WriteWord(const std::vector<std::string> &words) {
  uint32_t offset = 0, value = 0;
  if (words.size() != 3 || !ParseU32(words[1], &offset) || !ParseU32(words[2], &value))
    return kRefused;
  bool ok = false;
  bool kept = Transact(
      [&](AdapterParts &a) { ok = a.device.Write(space_, offset, value, accessor_); });
  return ok && kept ? kOk : kRefused;
}

std::string RemoteSession::ReadBlock(const std::vector<std::string> &words) {
  uint32_t offset = 0, length = 0;
  if (words.size() != 3 || !ParseU32(words[1], &offset) || !ParseU32(words[2], &length))
    return kRefused;
  // The sum is made in 64 bits so it cannot wrap: offset 0xFFFFFFFC with length 4 just reaches the
  // end of the space and passes, while length 8 is refused.
  if (length == 0 || length > kRemoteBlockBytes || offset % 4 != 0 ||
      uint64_t{offset} + length > uint64_t{UINT32_MAX} + 1)
    return kRefused;
  // Rounds up to whole words: a length of 5 reads 2 words, and the limit of 512 reads 128.
  const uint32_t count = (length + 3) / 4;
  std::string reply = kOk;
  bool ok = true;
  Transact([&](AdapterParts &a) {
    for (uint32_t i = 0; i < count && ok; ++i) {
      uint32_t value = 0;
      // The first failed read ends the loop, and the partly built reply is thrown away for "E".
      ok = a.device.Read(space_, offset + 4 * i, &value, accessor_);
      reply += " " + Hex32(value);
    }
  });
  return ok ? reply : kRefused;
}

std::string RemoteSession::WriteBlock(const std::vector<std::string> &words) {
  uint32_t offset = 0, length = 0;
  if (words.size() < 3 || !ParseU32(words[1], &offset) || !ParseU32(words[2], &length))
    return kRefused;
  if (length == 0 || length > kRemoteBlockBytes || offset % 4 != 0 ||
      uint64_t{offset} + length > uint64_t{UINT32_MAX} + 1)
    return kRefused;
  const uint32_t whole = length / 4, tail = length % 4;
  // The word count must match the length exactly. Length 7 means one whole word and a 3-byte tail,
  // so 3 + 1 + 1 = 5 words. This also keeps the indexes into words below in range.
  if (words.size() != 3 + whole + (tail ? 1 : 0)) return kRefused;
  std::vector<uint32_t> values(whole);
  for (uint32_t i = 0; i < whole; ++i)
    if (!ParseU32(words[3 + i], &values[i])) return kRefused;
  // The tail: " 0x" and its bytes from the last to the first, so read as one number the
  // first byte is the lowest.
  std::vector<uint8_t> tail_bytes;
  if (tail) {
    const std::string &word = words.back();
    // The tail needs exactly two digits per byte after its "0x", so leading zeros cannot be left
    // out: one byte of value 5 is "0x05".
    if (word.compare(0, 2, "0x") != 0 || !ParseHexBytes(word.substr(2), tail, &tail_bytes))
      return kRefused;
  }
  bool ok = true;
  bool kept = Transact([&](AdapterParts &a) {
    // Checked before the first word moves, so a refused block changes nothing.
    if (!a.device.SpaceSupported(space_)) {
      ok = false;
      return;
    }
    for (uint32_t i = 0; i < whole; ++i)
      a.device.Write(space_, offset + 4 * i, values[i], accessor_);
    if (tail) {
      // The tail covers only part of a word, so that word is read, changed and written back to
      // keep its remaining bytes.
      const uint32_t address = offset + 4 * whole;
      uint32_t word = 0;
      a.device.Read(space_, address, &word, accessor_);
      for (uint32_t k = 0; k < tail; ++k) {
        const uint32_t shift = 8 * k;
        // tail_bytes is in text order, last byte first, hence the reversed index. Tail "0xccbbaa"
        // over an old word 0x11223344: k = 0 puts aa in bits 0-7, then bb and cc follow, giving
        // 0x11ccbbaa.
        word = (word & ~(0xFFu << shift)) | uint32_t{tail_bytes[tail - 1 - k]} << shift;
      }
      a.device.Write(space_, address, word, accessor_);
    }
  });
  return ok && kept ? kOk : kRefused;
}

std::string RemoteSession::SetSpace(const std::vector<std::string> &words) {
  uint32_t space = 0;
  if (words.size() != 2 || !ParseU32(words[1], &space)) return kRefused;
  bool supported = false;
  Transact([&](AdapterParts &a) { supported = a.device.SpaceSupported(space); });
  if (!supported) return kRefused;
  // Changed only after the device has confirmed the space, so a refused request leaves the
  // connection in its earlier one.
  space_ = space;
  return kOk;
}

std::string RemoteSession::I2cRead(const std::vector<std::string> &words) {
  uint32_t width = 0, secondary = 0, length = 0, offset = 0;
  if (words.size() != 5 || !ParseU32(words[1], &width) || !ParseU32(words[2], &secondary) ||
      !ParseU32(words[3], &length) || !ParseU32(words[4], &offset))
    return kRefused;
  // The width is only checked for range; it plays no part in finding the bytes.
  if (width > 4 || length == 0 || length > 64) return kRefused;
  std::string reply;
  Transact([&](AdapterParts &a) {
    // Leaving here keeps the reply empty, which becomes "E" below. The 64-bit sum stops an offset
    // near the top of the range from wrapping back into the memory.
    if (secondary != a.i2c.secondary || uint64_t{offset} + length > a.i2c.bytes.size()) return;
    char head[16];
    std::snprintf(head, sizeof head, "O %u ", length);
    // The count is decimal and the bytes follow without blanks: 0x0a and 0xff are answered as "O 2
    // 0aff".
    reply = head;
    for (uint32_t i = 0; i < length; ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", a.i2c.bytes[offset + i]);
      reply += pair;
    }
  });
  return reply.empty() ? kRefused : reply;
}

std::string RemoteSession::I2cWrite(const std::vector<std::string> &words) {
  uint32_t width = 0, secondary = 0, length = 0, offset = 0;
  if (words.size() != 6 || !ParseU32(words[1], &width) || !ParseU32(words[2], &secondary) ||
      !ParseU32(words[3], &length) || !ParseU32(words[4], &offset))
    return kRefused;
  std::vector<uint8_t> bytes;
  // The data is parsed in full before the transaction starts, so a bad digit cannot leave the
  // memory half written. Unlike the tail of a block write, it has no "0x" prefix.
  if (width > 4 || length == 0 || length > 64 || !ParseHexBytes(words[5], length, &bytes))
    return kRefused;
  bool ok = false;
  bool kept = Transact([&](AdapterParts &a) {
    if (secondary != a.i2c.secondary || uint64_t{offset} + length > a.i2c.bytes.size()) return;
    std::copy(bytes.begin(), bytes.end(), a.i2c.bytes.begin() + offset);
    ok = true;
  });
  return ok && kept ? kOk : kRefused;
}

std::string RemoteSession::I2cScan() {
  uint8_t secondary = 0;
  Transact([&](AdapterParts &a) { secondary = a.i2c.secondary; });
  // The address goes out in decimal, so 0x48 is sent as "O 72".
  return "O " + std::to_string(secondary);
}

// Takes one request at a time: read, handle, event, delay, send, then the drop-after fault. The
// socket is at most shut down here, never closed, so closing it stays with the caller.
int ServeRemoteConnection(int fd, SharedDevice &shared, const RemoteServerOptions &options) {
  RemoteSession session(shared, options);
  ConnectionEvents events(options.events, options.counters);
  // A request of exactly this many characters is refused too, since it looks the same as a longer
  // one that was cut.
  const size_t keep = kRemoteRequestBytes - 1;
  RemoteRequestReader reader(fd, keep);
  std::string request;
  long answered = 0;
  while (!session.closed()) {
    const RemoteRequestReader::Result got = reader.Next(&request);
    if (got == RemoteRequestReader::kEnded) return 1;
    if (got == RemoteRequestReader::kFailed) return -1;
    // A request that filled what the reader keeps was cut.
    std::vector<std::string> replies =
        request.size() >= keep ? std::vector<std::string>{"E"} : session.Handle(request);
    // The request has already been carried out but not yet answered, so a cut here loses the reply
    // and keeps the effect on the adapter.
    if (events.AfterRequest(session.register_sets())) {
      shutdown(fd, SHUT_RDWR);
      return 2;
    }
    if (!replies.empty() && options.reply_delay_ms > 0) {
      // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and 500000000 ns.
      struct timespec delay = {options.reply_delay_ms / 1000,
                               (options.reply_delay_ms % 1000) * 1000000L};
      // nanosleep writes the time left back into delay, so a signal does not shorten or restart
      // the wait.
      while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
      }
    }
    for (const std::string &reply : replies)
      if (!SendRemoteReply(fd, reply)) return -1;
    // The count is per connection and includes requests that have no reply. It starts at 1, so a
    // drop_after of 0 never matches. The exchange runs only on a match and lets just one of the
    // connections sharing the counters take the cut.
    if (++answered == options.drop_after &&
        (!options.counters || !options.counters->drop_taken.exchange(true))) {
      shutdown(fd, SHUT_RDWR);
      return 2;
    }
  }
  // Reached after "C", whose "O" has been sent by then because closed() is tested only at the top
  // of the loop.
  return 0;
}

}  // namespace sim
