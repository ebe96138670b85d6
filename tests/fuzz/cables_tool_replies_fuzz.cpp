// The cables-tool command relays the server's text replies until one says "Finished", and
// the cable byte accesses read replies of bytes: whatever the server sends (cut, endless,
// without a NUL), the client must read within its buffers and end when the input ends.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "wyrcr/handle/mfile_internal.h"
#include "wyrcr/wyrcr_remote.h"

namespace {

// A remote handle whose server has already sent `replies` and gone.
mfile *HandleOnReplies(const uint8_t *replies, size_t size, int *peer) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) abort();
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = write(pair[1], replies + sent, size - sent);
    if (n <= 0) abort();
    sent += static_cast<size_t>(n);
  }
  shutdown(pair[1], SHUT_WR);
  mfile *h = wyrcr_handle::allocate_handle();
  if (!h) abort();
  h->is_remote = 1;
  h->remote_sock = pair[0];
  *peer = pair[1];
  return h;
}

void Release(mfile *h, int peer) {
  close(h->remote_sock);
  close(peer);
  free(h);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // Replies larger than a socket buffer holds are no different from those it holds.
  if (size < 1 || size > 64 * 1024) return 0;
  int peer = -1;
  mfile *h = HandleOnReplies(data + 1, size - 1, &peer);
  if (data[0] & 1) {
    (void)vrncables_remote_operation_client_side(h, "-d dev", 'c', 'f', "0");
  } else {
    std::vector<uint8_t> bytes(static_cast<size_t>(data[0]) + 8, 0xa5);
    (void)cordlet_remote_operation_client_side(h, 0x50, data[0], bytes.data(), 0);
    for (size_t i = data[0]; i < bytes.size(); ++i)
      if (bytes[i] != 0xa5) __builtin_trap();
  }
  Release(h, peer);
  return 0;
}
