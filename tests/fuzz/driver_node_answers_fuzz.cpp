// The vendor driver answers its requests on the /dev/zun nodes with anything: the open of
// a configuration node takes the driver information only in the agreed form and the
// gateway information as given, a mapped node maps no more than the driver allows, word
// and block accesses report at most what they were asked for and write only inside the
// caller's buffer, and the close releases every descriptor and mapping, whatever the
// driver said or refused.
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>

#include <memory>
#include <string>

#include "platform/platform_test.h"
#include "tests/fuzz/fuzz_driver_scene.h"
#include "tests/fuzz/fuzz_guarded.h"
#include "tests/fuzz/fuzz_reply_stream.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace {

constexpr const char *kConfNode = "/dev/zun/wyr4129_pciconf0";
constexpr const char *kCrNode = "/dev/zun/wyr4129_pci_cr0";
constexpr size_t kMostMapped = 0x100000;  // the BAR the driver maps at most

fuzz_reply::Stream g_answers;

// What the driver answered to the two information requests of a configuration node.
struct Told {
  bool driver_info_asked = false;
  bool driver_info_agreed = false;
  uint32_t info = 0;
  bool vsec_asked = false;
  bool vsec_refused = false;
  bool vsec_supported = false;
} g_told;

// A driver node whose every answer comes from the input: per request a byte that refuses
// it (with an errno of the byte's choice) or accepts it, then, for a request that reads,
// the whole record; a block request's result is a byte count of the input's choice. Once
// the input has ended every request is refused.
class AnsweringNode : public plat_test::DeviceHook {
 public:
  int Ioctl(unsigned long request, void *arg) override {
    static const int kErrors[] = {EIO, EINVAL, ENOTTY, EFAULT};
    if (g_answers.Ended()) {
      errno = EIO;
      return -1;
    }
    const uint8_t verdict = g_answers.Byte();
    if (verdict < 0x20) {
      errno = kErrors[verdict % 4];
      if (request == ZUN_IOC_DRIVER_INFO) g_told.driver_info_asked = true;
      if (request == ZUN_IOC_VSEC_INFO) g_told.vsec_asked = g_told.vsec_refused = true;
      return -1;
    }
    if (_IOC_DIR(request) & _IOC_READ) g_answers.Take(arg, _IOC_SIZE(request));
    if (request == ZUN_IOC_DRIVER_INFO) {
      const auto *info = static_cast<const zun_driver_info *>(arg);
      g_told.driver_info_asked = true;
      g_told.driver_info_agreed = info->version == 1 && info->count == 1 && info->answered == 1;
      g_told.info = info->info;
    }
    if (request == ZUN_IOC_VSEC_INFO) {
      g_told.vsec_asked = true;
      g_told.vsec_supported = static_cast<const zun_vsec_info *>(arg)->vsec_supported != 0;
    }
    const bool block = request == ZUN_IOC_BLOCK_READ || request == ZUN_IOC_BLOCK_WRITE ||
                       request == ZUN_IOC_BLOCK_READ_RETRY;
    return block ? 2 * g_answers.Byte() : 0;
  }
  // A mapping of at most the BAR, its content from the input.
  void *Mmap(size_t length, int prot, int flags, off_t offset) override {
    if (length == 0 || length > kMostMapped || offset != 0) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    void *map = mmap(nullptr, length, prot, (flags & ~MAP_SHARED) | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED) g_answers.Take(map, length < 256 ? length : 256);
    return map;
  }
  int Munmap(void *addr, size_t length) override { return munmap(addr, length); }
};

void InstallNodes() {
  static bool done = [] {
    fuzz_scene::DriverNodeScene(kConfNode);
    fuzz_tree::Write(kCrNode, "domain:bus:dev.fn=0000:03:00.0\n");
    plat_test::RecordSleeps(true);
    plat_test::SetRealWaitCap(0);
    plat_test::AddHook(kConfNode, std::make_shared<AnsweringNode>());
    plat_test::AddHook(kCrNode, std::make_shared<AnsweringNode>());
    return true;
  }();
  (void)done;
}

// The open took what the driver told a configuration node, and only that.
void ExpectInformationTaken(const mfile *h) {
  if (!g_told.driver_info_asked) return;
  if (h->driver_info_valid != (g_told.driver_info_agreed ? 1 : 0)) __builtin_trap();
  if (h->driver_info_valid && h->driver_info != g_told.info) __builtin_trap();
  if (!g_told.vsec_asked) return;
  if (h->old_driver != (g_told.vsec_refused ? 1 : 0)) __builtin_trap();
  if (!g_told.vsec_refused && (h->vsec_supported != 0) != g_told.vsec_supported) __builtin_trap();
}

// A word access gives 4 or -1, whatever the driver's result was.
void ExpectWordResult(int rc) {
  if (rc != 4 && rc != -1) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  InstallNodes();
  if (size < 2) return 0;
  // Byte 0: the node (bit 0) and the accesses after the open (two bits each); byte 1 the
  // length of the block accesses in words. The rest answers the driver's requests.
  const uint8_t choice = data[0];
  const int words = data[1] % 70;
  g_answers.Reset(data + 2, size - 2);
  g_told = Told();
  plat_test::ClearSleeps();

  mfile *h = mopen(choice & 1 ? kCrNode : kConfNode);
  if (h) {
    if (!(choice & 1)) ExpectInformationTaken(h);
    if (h->cr_map && h->cr_map_len > kMostMapped) __builtin_trap();
    for (int k = 0; k < 3; ++k) {
      uint32_t word = 0;
      fuzz_buffers::Guarded block(static_cast<size_t>(words) * 4, 0x5a);
      int moved = 0;
      switch ((choice >> (1 + 2 * k)) & 3) {
        case 0: ExpectWordResult(mread4(h, 0xF0014, &word)); break;
        case 1: ExpectWordResult(mwrite4(h, 0x1000, 0x12345678)); break;
        case 2: moved = mread4_block(h, 0x2000, reinterpret_cast<uint32_t *>(block.data()), words * 4); break;
        case 3: moved = mwrite4_block(h, 0x2000, reinterpret_cast<uint32_t *>(block.data()), words * 4); break;
      }
      block.Check();
      if (moved > words * 4) __builtin_trap();
    }
    mclose(h);
  }
  if (plat_test::OpenHookedDescriptors() != 0 || plat_test::OpenHookedMappings() != 0) __builtin_trap();
  return 0;
}
