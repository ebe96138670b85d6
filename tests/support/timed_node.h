// A simulated character device on the platform seam's virtual clock: bytes handed to it
// become readable at chosen virtual instants, what the host writes goes to a callback, and
// it can hang up at an instant, as a node whose other end is closed.
#ifndef BRENMOOR_TESTS_SUPPORT_TIMED_NODE_H
#define BRENMOOR_TESTS_SUPPORT_TIMED_NODE_H

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/platform_test.h"

namespace test_support {

class TimedNode : public plat_test::DeviceHook {
 public:
  // Called with the bytes of each write, at the write's virtual instant.
  using OnWrite = std::function<void(const uint8_t *bytes, size_t count)>;
  explicit TimedNode(OnWrite on_write) : on_write_(std::move(on_write)) {}

  // `bytes` become readable at virtual instant `at` (and not before the bytes handed earlier).
  void Deliver(uint64_t at, const std::vector<uint8_t> &bytes);
  // From virtual instant `at` on the node is hung up: the bytes due by then can still be
  // read, then reads give end of input; writes fail with EIO; poll reports POLLHUP.
  void HangUp(uint64_t at);

  // A read takes the bytes due by now; with none it gives nothing, as a node that does not
  // block (plat_poll tells when to read).
  ssize_t Read(void *buf, size_t count) override;
  ssize_t Write(const void *buf, size_t count) override;
  short Poll(short events, uint64_t now, uint64_t *next) override;
  // A line's node is a terminal: its settings can be read (TCGETS); other requests fail.
  int Ioctl(unsigned long request, void *arg) override;

 private:
  struct Due {
    uint64_t at;
    uint8_t byte;
  };
  bool HungUp(uint64_t now) const { return hang_up_ <= now; }

  OnWrite on_write_;
  std::deque<Due> pending_;
  uint64_t hang_up_ = plat_test::kNever;
};

}  // namespace test_support

#endif
