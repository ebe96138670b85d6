// Cable operations relayed to the remote server: cable byte accesses in pieces, and
// cables-tool commands whose output the server streams back.
#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "wyrcr/remote/remote_internal.h"
#include "wyrcr/remote/remote_replies.h"
#include "wyrcr/wyrcr_remote.h"

namespace {

constexpr int kPieceMax = 2048;
// Must grow with kPieceMax: 2048 bytes as hex digits take 4096 characters, which leaves 27 for the
// rest of the reply and its NUL. read_data_reply rejects a reply that was cut.
constexpr int kCableReply = 4123;
constexpr int kCommandReply = 256;
constexpr int kCableFailure = 6;

// One piece: its request, sent, and its reply read into `buffer` (a write's reply may
// carry no bytes). True on success.
bool move_piece(mfile *h, uint32_t address, int length, uint8_t *buffer, bool write) {
  char head[40];
  snprintf(head, sizeof head, "%c 0x%08x 0x%08x", write ? 'X' : 'x', address, static_cast<unsigned>(length));
  std::string request = head;
  if (write) {
    request += " 0x";
    char pair[3];
    for (int i = 0; i < length; ++i) {
      snprintf(pair, sizeof pair, "%02x", buffer[i]);
      request += pair;
    }
  }
  std::vector<char> buffer_of_reply(kCableReply, '\0');
  char *reply = buffer_of_reply.data();
  if (remote_write(h, request.c_str()) < 0 || wyrcr_remote::read_data_reply(h, reply, kCableReply) < 0) return false;
  if (!wyrcr_remote::reply_ok(reply)) return false;
  if (write) {
    const char *data = wyrcr_remote::reply_data(reply);
    // A bare acknowledgement completes the write. Otherwise the reply's bytes are parsed into the
    // caller's buffer, so that buffer must be writable for writes too.
    if (strcmp(data, "") == 0 || strcmp(data, "0x") == 0) return true;
  }
  return wyrcr_remote::parse_cable_bytes(reply, buffer, length);
}

}  // namespace

extern "C" {

int cordlet_remote_operation_client_side(mfile *h, uint32_t address, int length, uint8_t *buffer, int write) {
  if (!h || length < 0 || (length > 0 && !buffer)) {
    errno = EINVAL;
    return kCableFailure;
  }
  // A length of 5000 goes out as pieces of 2048, 2048 and 904 bytes at address, address + 2048 and
  // address + 4096. The first failure stops the loop, and pieces already written stay written. A
  // length of 0 sends nothing and succeeds.
  for (int done = 0; done < length; done += kPieceMax) {
    int n = length - done < kPieceMax ? length - done : kPieceMax;
    if (!move_piece(h, address + static_cast<uint32_t>(done), n, buffer + done, write != 0)) {
      errno = EIO;
      return kCableFailure;
    }
  }
  return 0;
}

int vrncables_remote_operation_client_side(mfile *h, const char *command, char operation, char flag,
                                           const char *data) {
  if (!h || !command || !data) {
    errno = EINVAL;
    return -1;
  }
  std::string request;
  request += operation;
  request += ' ';
  request += command;
  request += ' ';
  request += flag;
  // The string "0" stands for no argument and is left off: operation 'a', command "b" and flag 'c'
  // give "a b c", while data "5" gives "a b c 5".
  if (strcmp(data, "0") != 0) {
    request += ' ';
    request += data;
  }
  if (remote_write(h, request.c_str()) < 0) return -1;
  // Output is printed chunk by chunk until a read gives nothing or fails, or a chunk contains
  // "Finished"; that last chunk is not printed.
  char reply[kCommandReply];
  while (remote_read(h, reply, sizeof reply) > 0 && !strstr(reply, "Finished")) printf("%s", reply);
  return 0;
}

}  // extern "C"
