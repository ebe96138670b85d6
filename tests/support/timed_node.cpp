// A simulated character device whose bytes arrive at virtual instants.
#include "tests/support/timed_node.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>

namespace test_support {

void TimedNode::Deliver(uint64_t at, const std::vector<uint8_t> &bytes) {
  // Raising `at` to the last queued instant keeps `pending_` in time order, so Read and Poll need
  // look only at its front: with a byte due at 50 still queued, a delivery at 30 is due at 50 too.
  if (!pending_.empty()) at = std::max(at, pending_.back().at);
  for (uint8_t byte : bytes) pending_.push_back({at, byte});
}

// The earliest instant wins: a later call can bring the hang-up forward but never put it off.
void TimedNode::HangUp(uint64_t at) { hang_up_ = std::min(hang_up_, at); }

ssize_t TimedNode::Read(void *buf, size_t count) {
  const uint64_t now = plat_test::VirtualNow();
  auto *out = static_cast<uint8_t *>(buf);
  size_t n = 0;
  while (n < count && !pending_.empty() && pending_.front().at <= now) {
    out[n++] = pending_.front().byte;
    pending_.pop_front();
  }
  return static_cast<ssize_t>(n);
}

ssize_t TimedNode::Write(const void *buf, size_t count) {
  if (HungUp(plat_test::VirtualNow())) {
    errno = EIO;
    return -1;
  }
  // The callback runs before Write returns, and the whole count is then reported as taken, so
  // there are no short writes.
  on_write_(static_cast<const uint8_t *>(buf), count);
  return static_cast<ssize_t>(count);
}

short TimedNode::Poll(short events, uint64_t now, uint64_t *next) {
  const bool readable = !pending_.empty() && pending_.front().at <= now;
  *next = hang_up_ > now ? hang_up_ : plat_test::kNever;
  // `*next` is the nearest future change: at now 10, a hang-up at 100 and a front byte due at 40
  // give 40.
  if (!readable && !pending_.empty()) *next = std::min(*next, pending_.front().at);
  // A hung-up node reads as readable (end of input) and reports the hang-up.
  if (HungUp(now)) return static_cast<short>((events & (POLLIN | POLLRDNORM)) | POLLHUP | POLLERR);
  short ready = static_cast<short>(events & (POLLOUT | POLLWRNORM));
  if (readable) ready = static_cast<short>(ready | (events & (POLLIN | POLLRDNORM)));
  return ready;
}

int TimedNode::Ioctl(unsigned long request, void *arg) {
  if (request == TCGETS && arg) {
    // The caller's buffer must hold a whole `struct termios`; every setting reads as zero.
    memset(arg, 0, sizeof(struct termios));
    return 0;
  }
  errno = ENOTTY;
  return -1;
}

}  // namespace test_support
