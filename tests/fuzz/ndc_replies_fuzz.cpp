// Replies of an NDC adapter are untrusted input: whatever bytes the node gives, an
// exchange either completes or fails with an exception, and each command writes only
// inside the caller's buffer.
//
// Input: two command bytes (each taken modulo 6: read, scan, get frequency, write, firmware
// version, binary mode), a length byte, then the node's replies as segments, each a count
// byte and that many bytes. A segment becomes readable when a request is written, as an
// adapter answers only after it was asked: bytes the node held before a request would be
// thrown away as stale, and no reply would reach the reply's states.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "platform/platform_test.h"
#include "tests/fuzz/fuzz_tree.h"

namespace {

constexpr char kNode[] = "/dev/ndc-fuzz";

// A node that answers each request written to it with the next segment of the input.
class InputNode : public plat_test::DeviceHook {
 public:
  InputNode(const uint8_t *data, size_t size) : bytes_(data, data + size) {}
  int Open(int) override { return 0; }
  ssize_t Write(const void *, size_t count) override {
    // The rest of an earlier reply that was not read stays queued before the new one.
    if (at_ < bytes_.size()) {
      const size_t length = bytes_[at_++];
      const size_t end = std::min(bytes_.size(), at_ + length);
      queued_.insert(queued_.end(), bytes_.begin() + static_cast<long>(at_), bytes_.begin() + static_cast<long>(end));
      at_ = end;
    }
    return static_cast<ssize_t>(count);
  }
  // A serial line: its settings can be read.
  int Ioctl(unsigned long request, void *) override { return request == TCGETS ? 0 : -1; }
  ssize_t Read(void *buf, size_t count) override {
    const size_t n = std::min(count, queued_.size());
    if (n) memcpy(buf, queued_.data(), n);
    queued_.erase(queued_.begin(), queued_.begin() + static_cast<long>(n));
    return static_cast<ssize_t>(n);
  }
  short Poll(short events, uint64_t, uint64_t *next) override {
    *next = plat_test::kNever;
    return static_cast<short>(events & (POLLOUT | (queued_.empty() ? 0 : POLLIN)));
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
  std::vector<uint8_t> queued_;
};

struct Setup {
  Setup() {
    // The device objects log into a directory of a private root, not the machine's.
    root = fuzz_tree::MakePrivateDir("ndc-fuzz-");
    std::filesystem::create_directories(root + "/var/log/kiv");
    plat_test::SetRoot(root);
    setenv("NDC_TRANSACTION_TIMEOUT", "5000", 1);
    unsetenv("KIV_PRINT_LOG");
    // Waits are recorded, not made: the time-out passes on the virtual clock.
    plat_test::RecordSleeps(true);
    plat_test::SetRealWaitCap(0);
  }
  ~Setup() {
    plat_test::ClearRoot();
    std::filesystem::remove_all(root);
  }
  std::string root;
};

// Runs one command; its exceptions are the refusals a reply may cause.
void RunCommand(kiv_core::NDCDevice &device, uint8_t command, uint8_t length, std::vector<uint8_t> &buffer) {
  unsigned major = 0, minor = 0;
  try {
    switch (command) {
      case 0:
        device.Read(0, length, reinterpret_cast<unsigned *>(buffer.data()));
        break;
      case 1:
        device.ScanI2CSecondary(buffer.data());
        break;
      case 2:
        device.GetI2CFrequency();
        break;
      case 3:
        device.Write(0, length, reinterpret_cast<unsigned *>(buffer.data()));
        break;
      case 4:
        device.GetFWVersion(major, minor);
        break;
      default:
        device.EnableBinaryMode();
        break;
    }
  } catch (const std::exception &) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Setup setup;
  if (size < 3) return 0;
  const uint8_t first = data[0] % 6, second = data[1] % 6, length = data[2];
  plat_test::AddHook(kNode, std::make_shared<InputNode>(data + 3, size - 3));
  std::string name = kNode;
  try {
    kiv_core::NDCDevice device(name, COMMUNICATION_TYPE_NDC);
    device.SetI2CAddressWidth(length % 5);
    std::vector<uint8_t> buffer(std::max<size_t>(length, 128) + 8, 0xa5);
    RunCommand(device, first, length, buffer);
    // A second exchange after the first: what the first left behind (stale bytes, a
    // resynchronisation after a failure) is dealt with before its reply.
    RunCommand(device, second, length, buffer);
    const size_t used = first == 1 || second == 1 ? std::max<size_t>(length, 128) : length;
    for (size_t i = used; i < buffer.size(); ++i)
      if (buffer[i] != 0xa5) __builtin_trap();
  } catch (const std::exception &) {
  }
  plat_test::RemoveHook(kNode);
  return 0;
}
