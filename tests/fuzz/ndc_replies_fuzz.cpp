// Replies of an NDC adapter are untrusted input: whatever bytes the node gives, an
// exchange either completes or fails with an exception, and each command writes only
// inside the caller's buffer.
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

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "platform/platform_test.h"

namespace {

constexpr char kNode[] = "/dev/ndc-fuzz";

// A node that hands out the input in pieces of the sizes it asks for, then nothing.
class InputNode : public plat_test::DeviceHook {
 public:
  InputNode(const uint8_t *data, size_t size) : bytes_(data, data + size) {}
  int Open(int) override { return 0; }
  ssize_t Write(const void *, size_t count) override { return static_cast<ssize_t>(count); }
  // A serial line: its settings can be read.
  int Ioctl(unsigned long request, void *) override { return request == TCGETS ? 0 : -1; }
  ssize_t Read(void *buf, size_t count) override {
    size_t n = std::min(count, bytes_.size() - at_);
    if (n) memcpy(buf, bytes_.data() + at_, n);
    at_ += n;
    return static_cast<ssize_t>(n);
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

struct Setup {
  Setup() {
    // The device objects log into a directory of a private root, not the machine's.
    char dir[] = "/tmp/ndc-fuzz-XXXXXX";
    if (!mkdtemp(dir)) abort();
    root = dir;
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const uint8_t command = data[0] % 4, length = data[1];
  plat_test::AddHook(kNode, std::make_shared<InputNode>(data + 2, size - 2));
  std::string name = kNode;
  try {
    kiv_core::NDCDevice device(name, COMMUNICATION_TYPE_NDC);
    device.SetI2CAddressWidth(length % 5);
    std::vector<uint8_t> buffer(std::max<size_t>(length, 128) + 8, 0xa5);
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
        default:
          device.Write(0, length, reinterpret_cast<unsigned *>(buffer.data()));
          break;
      }
    } catch (const std::exception &) {
    }
    const size_t used = command == 1 ? 128 : length;
    for (size_t i = used; i < buffer.size(); ++i)
      if (buffer[i] != 0xa5) __builtin_trap();
  } catch (const std::exception &) {
  }
  plat_test::RemoveHook(kNode);
  return 0;
}
