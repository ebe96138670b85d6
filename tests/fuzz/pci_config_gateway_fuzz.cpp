// A device's configuration space and its vendor-specific gateway answer anything: the
// user-level open walks the capability list of the space the input holds and finds the
// gateway exactly where the list has it (a list that loops ends), the gateway's semaphore
// is free again after the open and after every access whatever the gateway's registers
// answer, every access stays inside the 4096 bytes of configuration space and no access
// writes past the caller's buffer.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/platform_test.h"
#include "tests/fuzz/fuzz_guarded.h"
#include "tests/fuzz/fuzz_reply_stream.h"
#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace {

constexpr const char *kConfig = "/sys/bus/pci/devices/0000:e2:00.0/config";
constexpr size_t kHeaderBytes = 256;   // the space the input gives; zeros after it
constexpr size_t kSpaceBytes = 4096;   // the extended configuration space
constexpr uint32_t kGatewayFirst = 4;  // space select .. data: the registers that answer
constexpr uint32_t kGatewayEnd = 0x18;
constexpr uint32_t kSemaphore = 0x0C;
constexpr uint32_t kLegacyAddress = 0x58, kLegacyData = 0x5C;

// Where the capability list of `space` has capability 9, 0 when it has none: the list
// starts at the pointer at 0x34, entries lie at 0x40 and above, and a list that comes back
// to an entry it passed ends there.
uint32_t GatewayOnList(const uint8_t *space) {
  bool passed[256] = {};
  for (uint8_t at = space[0x34]; at >= 0x40 && !passed[at]; at = space[at + 1]) {
    if (space[at] == 9) return at;
    passed[at] = true;
  }
  return 0;
}

// Configuration space from the input; the gateway's registers (and the legacy window's)
// answer from the rest of it, word by word. Tracks whether the gateway's semaphore is held:
// taken when the semaphore reads back the nonzero ticket last written to it, free when 0
// is written.
class ConfigSpace : public plat_test::DeviceHook {
 public:
  void Serve(const uint8_t *data, size_t size) {
    memset(space_, 0, sizeof space_);
    const size_t header = size < kHeaderBytes ? size : kHeaderBytes;
    memcpy(space_, data, header);
    answers_.Reset(data + header, size - header);
    gateway_ = GatewayOnList(space_);
    held_ = false;
    ticket_ = 0;
  }
  uint32_t gateway() const { return gateway_; }
  bool held() const { return held_; }

  int Open(int) override {
    position_ = 0;
    return 0;
  }
  ssize_t Read(void *buf, size_t count) override {
    if (position_ >= kSpaceBytes) return 0;
    if (count > kSpaceBytes - position_) count = kSpaceBytes - position_;
    const ssize_t n = Pread(buf, count, static_cast<off_t>(position_));
    if (n > 0) position_ += static_cast<size_t>(n);
    return n;
  }
  mode_t Mode() const override { return S_IFREG | 0644; }
  ssize_t Pread(void *buf, size_t count, off_t offset) override {
    InSpace(count, offset);
    if (count == 4 && Answered(static_cast<uint32_t>(offset))) {
      if (answers_.Ended()) {
        errno = EIO;
        return -1;
      }
      const uint32_t word = answers_.Word();
      if (gateway_ && static_cast<uint32_t>(offset) == gateway_ + kSemaphore) {
        if (ticket_ != 0 && word == ticket_) held_ = true;
        ticket_ = 0;
      }
      memcpy(buf, &word, 4);
      return 4;
    }
    memcpy(buf, space_ + offset, count);
    return static_cast<ssize_t>(count);
  }
  ssize_t Pwrite(const void *buf, size_t count, off_t offset) override {
    InSpace(count, offset);
    if (gateway_ && count == 4 && static_cast<uint32_t>(offset) == gateway_ + kSemaphore) {
      uint32_t value;
      memcpy(&value, buf, 4);
      if (value == 0) held_ = false;
      ticket_ = value;
    }
    return static_cast<ssize_t>(count);
  }

 private:
  static void InSpace(size_t count, off_t offset) {
    if (offset < 0 || static_cast<size_t>(offset) + count > kSpaceBytes) __builtin_trap();
  }
  bool Answered(uint32_t offset) const {
    if (offset == kLegacyAddress || offset == kLegacyData) return true;
    return gateway_ && offset >= gateway_ + kGatewayFirst && offset < gateway_ + kGatewayEnd;
  }

  uint8_t space_[kSpaceBytes];
  fuzz_reply::Stream answers_;
  uint32_t gateway_ = 0;
  bool held_ = false;
  uint32_t ticket_ = 0;
  size_t position_ = 0;
};

// The function 0000:e2:00.0 of the maker's in sysfs, its configuration file served by the
// input.
ConfigSpace &Function() {
  static ConfigSpace *space = [] {
    const std::string dir = "/sys/devices/pci0000:00/0000:e2:00.0";
    char id[16];
    snprintf(id, sizeof id, "0x%04x\n", WYRCR_PCI_VENDOR_ID);
    fuzz_tree::Write(dir + "/vendor", id);
    snprintf(id, sizeof id, "0x%04x\n", HW_PCI_ID_SIMULATED_ADAPTER);
    fuzz_tree::Write(dir + "/device", id);
    fuzz_tree::Write(dir + "/config", std::string(kHeaderBytes, '\0'));
    fuzz_tree::Link("/sys/bus/pci/devices/0000:e2:00.0", "../../../devices/pci0000:00/0000:e2:00.0");
    fuzz_tree::Write("/var/log/kiv/.keep", "");
    plat_test::RecordSleeps(true);
    plat_test::SetRealWaitCap(0);
    plat_test::SetUid(0);
    auto hook = std::make_shared<ConfigSpace>();
    plat_test::AddHook(kConfig, hook);
    return hook.get();  // the seam keeps the hook for the whole run
  }();
  return *space;
}

void ExpectFree(const ConfigSpace &space) {
  if (space.held()) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // Byte 0: the open's mode (bit 0 frees the semaphore first) and the accesses after it
  // (two bits each); byte 1: the length of the block accesses in words. Then the space's
  // first 256 bytes and the words its registers answer.
  const uint8_t choice = data[0];
  const int words = data[1] % 9;
  ConfigSpace &space = Function();
  space.Serve(data + 2, size - 2);
  plat_test::ClearSleeps();

  mfile *h = mopen_ul_int(kConfig, choice & 1);
  ExpectFree(space);
  if (!h) return 0;
  if (h->vsec_offset != space.gateway()) __builtin_trap();
  for (int k = 0; k < 3; ++k) {
    uint32_t word = 0;
    fuzz_buffers::Guarded block(static_cast<size_t>(words) * 4, 0x5a);
    switch ((choice >> (1 + 2 * k)) & 3) {
      case 0: (void)mread4(h, 0xF0014, &word); break;
      case 1: (void)mwrite4(h, 0x1000, 0x12345678); break;
      case 2: (void)mread4_block(h, 0x2000, reinterpret_cast<uint32_t *>(block.data()), words * 4); break;
      case 3: (void)mwrite4_block(h, 0x2000, reinterpret_cast<uint32_t *>(block.data()), words * 4); break;
    }
    block.Check();
    ExpectFree(space);
  }
  mclose_ul(h);
  ExpectFree(space);
  return 0;
}
