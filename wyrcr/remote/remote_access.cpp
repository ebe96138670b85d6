// Accesses of a remote handle, one request and one reply each: words, block chunks, the
// address space, I2C blocks and the I2C bus scan.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "wyrcr/handle/access_methods.h"
#include "wyrcr/remote/remote_internal.h"
#include "wyrcr/remote/remote_replies.h"
#include "wyrcr/wyrcr_remote.h"

namespace {

constexpr int kWordReadReply = 20;
constexpr int kWordWriteReply = 40;
constexpr int kBlockReply = 1536;
constexpr int kI2cReply = 256;
constexpr int kScanReply = 1024;

// Sends one request and reads its reply (empty when none came); false when the request
// could not be sent or the reply could not be read whole. A reply that only says 'O' may
// be cut; one that carries data (`data`) may not.
bool exchange(mfile *h, const char *request, char *reply, int size, bool data) {
  reply[0] = '\0';
  if (remote_write(h, request) < 0) return false;
  return (data ? wyrcr_remote::read_data_reply(h, reply, size) : remote_read(h, reply, size)) >= 0;
}

int failed(int error) {
  errno = error;
  return -1;
}

// Servers from 1.2 on move blocks in one request; older ones word by word.
bool server_moves_blocks(const mfile *h) { return h->remote_major > 0 && h->remote_minor > 1; }

void append(std::string *text, const char *format, unsigned value) {
  char piece[16];
  snprintf(piece, sizeof piece, format, value);
  *text += piece;
}

}  // namespace

extern "C" {

int wyrcr_remote_read4(mfile *h, uint32_t offset, uint32_t *out) {
  char request[32], reply[kWordReadReply];
  snprintf(request, sizeof request, "R 0x%08x", offset);
  if (!exchange(h, request, reply, sizeof reply, true) || !wyrcr_remote::parse_word(reply, out)) return failed(EIO);
  return 4;
}

int wyrcr_remote_write4(mfile *h, uint32_t offset, uint32_t value) {
  char request[32], reply[kWordWriteReply];
  snprintf(request, sizeof request, "W 0x%08x 0x%08x", offset, value);
  if (!exchange(h, request, reply, sizeof reply, false) || !wyrcr_remote::reply_ok(reply)) return failed(EIO);
  return 4;
}

int wyrcr_remote_read_block(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (!server_moves_blocks(h)) return wyrcr_access::read_words(h, offset, buffer, length);
  char request[40], reply[kBlockReply];
  snprintf(request, sizeof request, "B 0x%08x 0x%08x", offset, static_cast<unsigned>(length));
  if (!exchange(h, request, reply, sizeof reply, true) ||
      !wyrcr_remote::parse_block(reply, reinterpret_cast<uint8_t *>(buffer), length))
    return failed(EIO);
  return length;
}

int wyrcr_remote_write_block(mfile *h, uint32_t offset, uint32_t *buffer, int length) {
  if (!server_moves_blocks(h)) return wyrcr_access::write_words(h, offset, buffer, length);
  std::string request;
  append(&request, "U 0x%08x", offset);
  append(&request, " 0x%08x", static_cast<unsigned>(length));
  const int whole = length / 4;
  for (int i = 0; i < whole; ++i) append(&request, " 0x%08x", buffer[i]);
  if (length % 4) {
    // The tail bytes, last first: the low bytes of one more word.
    const uint8_t *tail = reinterpret_cast<const uint8_t *>(buffer) + whole * 4;
    request += " 0x";
    for (int i = length % 4 - 1; i >= 0; --i) append(&request, "%02x", tail[i]);
  }
  char reply[kBlockReply];
  if (!exchange(h, request.c_str(), reply, sizeof reply, false) || !wyrcr_remote::reply_ok(reply)) return failed(EIO);
  return length;
}

int set_remote_addr_space(mfile *h, int space) {
  char request[32], reply[kBlockReply];
  snprintf(request, sizeof request, "A 0x%x", static_cast<unsigned>(space));
  return exchange(h, request, reply, sizeof reply, false) && wyrcr_remote::reply_ok(reply) ? 0 : -1;
}

int wyrcr_remote_i2c_block(mfile *h, int write, uint32_t offset, uint8_t *buffer, int length) {
  uint8_t width = 0;
  if (mget_i2c_addr_width(h, &width) != 0 || length < 0) return failed(EINVAL);
  std::string request;
  char head[64];
  snprintf(head, sizeof head, write ? "w %d 0x%02x 0x%x 0x%x " : "r %d 0x%02x 0x%x 0x%x", width, h->i2c_secondary,
           static_cast<unsigned>(length), offset);
  request = head;
  if (write)
    for (int i = 0; i < length; ++i) append(&request, "%02x", buffer[i]);
  char reply[kI2cReply];
  if (!exchange(h, request.c_str(), reply, sizeof reply, !write) || !wyrcr_remote::reply_ok(reply)) return failed(EIO);
  if (write) return length;
  int count = wyrcr_remote::parse_i2c_read(reply, buffer, length);
  return count < 0 ? failed(EBADMSG) : count;
}

int wyrcr_remote_i2c_detect(mfile *h, uint8_t *map) {
  char reply[kScanReply];
  if (!exchange(h, "S", reply, sizeof reply, true) || !wyrcr_remote::parse_scan(reply, map)) return failed(EIO);
  return 0;
}

}  // extern "C"
