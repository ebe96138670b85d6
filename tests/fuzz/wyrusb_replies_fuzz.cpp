// Answers of a WYRUSB adapter are untrusted input: whatever the adapter returns, and however
// many bytes it says it moved, every command must look only at its own response buffer and
// write only inside the caller's data, map or variables.
#include <linux/usbdevice_fs.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kiv_core/device/usb_devices/wyrusb/WYRUSBDevice.h"
#include "kiv_core/device/usb_devices/wyrusb/WYRUSBIdentity.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "platform/platform_test.h"
#include "tests/fuzz/fuzz_tree.h"

namespace {

constexpr const char *kNode = "/dev/wyrusb-fuzz";
constexpr size_t kGuard = 8;

// An adapter that identifies itself and then answers every bulk IN with the fuzzer's bytes.
class ReplyAdapter : public plat_test::DeviceHook {
 public:
  int Open(int) override { return 0; }
  int Ioctl(unsigned long request, void *arg) override {
    if (request == USBDEVFS_CLAIMINTERFACE || request == USBDEVFS_RELEASEINTERFACE) return 0;
    if (request == USBDEVFS_CONTROL) {
      uint8_t descriptor[18] = {18, 1};
      descriptor[8] = static_cast<uint8_t>(kiv_core::kWYRUSBVendorId);
      descriptor[9] = static_cast<uint8_t>(kiv_core::kWYRUSBVendorId >> 8);
      descriptor[10] = static_cast<uint8_t>(kiv_core::kWYRUSBProductId);
      descriptor[11] = static_cast<uint8_t>(kiv_core::kWYRUSBProductId >> 8);
      memcpy(static_cast<usbdevfs_ctrltransfer *>(arg)->data, descriptor, sizeof descriptor);
      return sizeof descriptor;
    }
    auto *transfer = static_cast<usbdevfs_bulktransfer *>(arg);
    if (!(transfer->ep & 0x80)) return static_cast<int>(transfer->len);
    if (fail) return -1;
    const size_t moved = reply.size() < transfer->len ? reply.size() : transfer->len;
    if (moved) memcpy(transfer->data, reply.data(), moved);
    return static_cast<int>(moved);
  }
  std::vector<uint8_t> reply;
  bool fail = false;
};

struct Setup {
  Setup() {
    root = fuzz_tree::MakePrivateDir("wyrusb_fuzz_");
    std::filesystem::create_directories(root + "/var/log/kiv");  // device objects log there
    plat_test::SetRoot(root);
    plat_test::RecordSleeps(true);  // the scan's pauses are not waited for
    plat_test::AddHook(kNode, adapter);
    std::string name = kNode;
    device = std::make_unique<kiv_core::WYRUSBDevice>(name, COMMUNICATION_TYPE_WYRUSB);
  }
  ~Setup() {
    device.reset();
    plat_test::ResetAll();
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  std::string root;
  std::shared_ptr<ReplyAdapter> adapter = std::make_shared<ReplyAdapter>();
  std::unique_ptr<kiv_core::WYRUSBDevice> device;
};

void CheckGuard(const uint8_t *guard) {
  for (size_t i = 0; i < kGuard; ++i)
    if (guard[i] != 0xa5) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Setup setup;
  if (size < 3) return 0;
  // Byte 0 picks the command and whether the answer transfer fails, byte 1 the length of
  // a transfer, byte 2 the address width; the rest is the adapter's answer.
  setup.adapter->fail = data[0] & 0x80;
  setup.adapter->reply.assign(data + 3, data + size);
  plat_test::ClearSleeps();
  kiv_core::WYRUSBDevice &device = *setup.device;
  device.SetI2CAddressWidth(data[2] % 6);
  const unsigned length = data[1];
  try {
    switch (data[0] % 6) {
      case 0: {
        std::vector<uint8_t> buffer(length + kGuard, 0xa5);
        device.Read(0x1234, length, reinterpret_cast<unsigned *>(buffer.data()));
        CheckGuard(buffer.data() + length);
        break;
      }
      case 1: {
        uint8_t map[128 + kGuard];
        memset(map, 0xa5, sizeof map);
        device.ScanI2CSecondary(map);
        CheckGuard(map + 128);
        break;
      }
      case 2: {
        unsigned major = 0, minor = 0;
        device.GetFWVersion(major, minor);
        if (major > 255 || minor > 255) __builtin_trap();
        break;
      }
      case 3: {
        unsigned serial = 0;
        device.GetSerialNumber(serial);
        break;
      }
      case 4:
        if (device.GetI2CFrequency() > 255) __builtin_trap();
        break;
      default: {
        std::vector<uint8_t> bytes(length + 4, 0x5a);
        device.Write(0x1234, length, reinterpret_cast<unsigned *>(bytes.data()));
        break;
      }
    }
  } catch (const kiv_core::KivGeneralException &) {
  }
  return 0;
}
