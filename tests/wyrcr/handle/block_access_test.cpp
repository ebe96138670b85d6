// Block transfers against the simulated CR space: chunk sizes by access type, partial
// counts when a chunk fails or comes up short, the fallback for configuration-cycle reads,
// and the byte-swapping buffer forms.
#include <errno.h>
#include <string.h>

#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/wyrcr_plugins.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace block_access_test {

using handle_test::Closer;
using handle_test::HandleTest;
using handle_test::kConfNode;
using handle_test::kCrNode;
using sim::JournalEntry;
using sim::Transport;
using sim::TransportFault;
using sim::TransportOp;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr uint32_t kCr = 2;
constexpr uint32_t kBase = 0x4000;

class BlockAccessTest : public HandleTest {
 protected:
  // Seeds `words` words from kBase with their own addresses.
  void Seed(int words) {
    for (int i = 0; i < words; ++i) device().Poke(kCr, kBase + 4 * i, kBase + 4 * i);
  }
  // Sizes of the driver block requests made since the journal was cleared.
  std::vector<uint32_t> BlockRequests(unsigned long request) {
    std::vector<uint32_t> sizes;
    for (const JournalEntry &e : device().journal().Entries())
      if (e.kind == JournalEntry::Kind::kDriverRequest && e.request == request) sizes.push_back(e.value);
    return sizes;
  }
};

TEST_F(BlockAccessTest, GatewayReadMovesChunksOf256) {
  Adapter();
  Seed(250);
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  device().journal().Clear();
  std::vector<uint32_t> buffer(250, 0);
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 1000), 1000);
  EXPECT_THAT(BlockRequests(ZUN_IOC_BLOCK_READ), ElementsAre(256u, 256u, 256u, 232u));
  for (int i = 0; i < 250; ++i) ASSERT_EQ(buffer[i], kBase + 4u * i) << i;

  std::vector<uint32_t> out(100);
  for (int i = 0; i < 100; ++i) out[i] = 0x5000 + i;
  device().journal().Clear();
  EXPECT_EQ(mwrite4_block(h, 0x8000, out.data(), 400), 400);
  EXPECT_THAT(BlockRequests(ZUN_IOC_BLOCK_WRITE), ElementsAre(256u, 144u));
  EXPECT_EQ(device().Peek(kCr, 0x8000 + 4 * 99), 0x5000u + 99);
}

TEST_F(BlockAccessTest, WithoutGatewayWordByWord) {
  sim::DriverNodeOptions node;
  node.answers_vsec_info = false;
  Adapter({}, node);
  Seed(4);
  for (const char *name : {kConfNode, kCrNode}) {
    SCOPED_TRACE(name);
    mfile *h = Open(name);
    ASSERT_NE(h, nullptr);
    Closer closer{h};
    device().journal().Clear();
    uint32_t buffer[4] = {};
    EXPECT_EQ(mread4_block(h, kBase, buffer, 16), 16);
    EXPECT_THAT(buffer, ElementsAre(kBase, kBase + 4, kBase + 8, kBase + 12));
    EXPECT_THAT(BlockRequests(ZUN_IOC_BLOCK_READ), ::testing::IsEmpty());
    EXPECT_EQ(device().journal().CountWords(JournalEntry::Kind::kRead, kCr, kBase + 12), 1u);
  }
}

// A block that would run past the top of the address space is refused whole: its tail
// must never wrap around to address 0.
TEST_F(BlockAccessTest, BlockPastTheTopOfTheAddressSpaceIsRefused) {
  sim::DriverNodeOptions node;
  node.answers_vsec_info = false;
  Adapter({}, node);
  device().Poke(kCr, 0, 0x11111111);
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint32_t out[2] = {0xAAAAAAAA, 0xBBBBBBBB};
  errno = 0;
  EXPECT_EQ(mwrite4_block(h, 0xFFFFFFFC, out, 8), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(device().Peek(kCr, 0), 0x11111111u);
  uint32_t in[2] = {};
  EXPECT_EQ(mread4_block(h, 0xFFFFFFF8, in, 12), -1);
  // The last word of the address space is still reachable.
  EXPECT_EQ(mwrite4_block(h, 0xFFFFFFFC, out, 4), 4);
}

TEST_F(BlockAccessTest, FailedOrShortChunkGivesTheBytesBeforeIt) {
  struct Case {
    const char *what;
    TransportFault fault;
    int nth;
    int times;
    int expected;
  };
  const Case cases[] = {
      {"third chunk fails", {true, EIO, 0}, 3, 1, 512},
      {"first chunk fails", {true, EIO, 0}, 1, 1, 0},
      {"second chunk short", {false, 0, 8}, 2, 1, 256},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Adapter();
    mfile *h = Open(kConfNode);
    ASSERT_NE(h, nullptr);
    Closer closer{h};
    device().faults().TransportFailure(Transport::kDriverNode, TransportOp::kWrite, c.fault, c.nth, c.times);
    std::vector<uint32_t> out(250, 7);
    errno = 0;
    EXPECT_EQ(mwrite4_block(h, kBase, out.data(), 1000), c.expected);
  }
}

TEST_F(BlockAccessTest, ShortReadChunkIsAskedAgain) {
  Adapter();
  Seed(64);
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  device().faults().TransportFailure(Transport::kDriverNode, TransportOp::kRead, {false, 0, 4}, 1, 1);
  device().journal().Clear();
  std::vector<uint32_t> buffer(64, 0);
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 256), 256);
  EXPECT_THAT(BlockRequests(ZUN_IOC_BLOCK_READ), ElementsAre(252u));
  EXPECT_THAT(BlockRequests(ZUN_IOC_BLOCK_READ_RETRY), ElementsAre(256u));
  EXPECT_EQ(buffer[63], kBase + 252);
}

TEST_F(BlockAccessTest, FailedConfigurationReadFallsBackToTheUserLevelRoad) {
  Adapter();
  Seed(128);
  adapter_->AddConfigFile("/sys/bus/pci/devices/0000:03:00.0/config");
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  device().faults().TransportFailure(Transport::kDriverNode, TransportOp::kRead, {true, EIO, 0}, 2, 1);
  std::vector<uint32_t> buffer(128, 0);
  // The whole block again, through the device's configuration file and its gateway.
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 512), 512);
  EXPECT_EQ(buffer[127], kBase + 4 * 127);
  ASSERT_NE(h->fallback_ul_handle, nullptr);
  EXPECT_NE(h->fallback_ul_handle->ul_ctx, nullptr);
}

TEST_F(BlockAccessTest, FallbackThatCannotOpenFailsTheRead) {
  Adapter();
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  tree_.File("/sys/bus/pci/devices/0000:03:00.0/device", "0x0bad\n");  // not a supported device
  device().faults().TransportFailure(Transport::kDriverNode, TransportOp::kRead, {true, EIO, 0}, 2, 1);
  std::vector<uint32_t> buffer(128, 0);
  errno = 0;
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 512), -EINVAL);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(h->fallback_ul_handle, nullptr);
}

// A node whose record holds only its name (an I2C-master node) has no PCI address: the
// fallback must not take the record's zeros for function 0000:00:00.0 and open that.
TEST_F(BlockAccessTest, FallbackNeverOpensTheFunctionOfAnAddresslessRecord) {
  Adapter();
  Seed(2);
  AddFunctionZero();
  handle_test::AddSilentDevice("/dev/zun/Pwyrusb0");
  testing::internal::CaptureStderr();  // the node answers no driver request
  mfile *h = mopen("/dev/zun/Pwyrusb0");
  testing::internal::GetCapturedStderr();
  ASSERT_NE(h, nullptr) << strerror(errno);
  Closer closer{h};
  ASSERT_NE(h->dinfo, nullptr);
  uint32_t buffer[2] = {};
  errno = 0;
  EXPECT_EQ(mread4_block(h, kBase, buffer, 8), -EINVAL);
  EXPECT_EQ(errno, ENODEV);
  EXPECT_EQ(h->fallback_ul_handle, nullptr);
}

TEST_F(BlockAccessTest, MappedReadsWordByWordAndOddLengthsMoveNothing) {
  Adapter();
  Seed(80);
  mfile *h = Open(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  std::vector<uint32_t> buffer(80, 0);
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 320), 320);
  EXPECT_EQ(buffer[79], kBase + 4 * 79);
  // A chunk that is not a whole number of words counts as failed.
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 6), 0);
  EXPECT_EQ(mread4_block(h, kBase, buffer.data(), 258), 256);
  std::vector<uint32_t> out(64, 3);
  EXPECT_EQ(mwrite4_block(h, 0x9000, out.data(), 256), 256);
  EXPECT_EQ(device().Peek(kCr, 0x9000 + 252), 3u);
}

TEST_F(BlockAccessTest, BufferFormsSwapWholeWordsOnly) {
  Adapter();
  device().Poke(kCr, kBase, 0x01020304);
  device().Poke(kCr, kBase + 4, 0x05060708);
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint8_t bytes[8] = {};
  EXPECT_EQ(mread_buffer(h, kBase, bytes, 8), 8);
  EXPECT_THAT(bytes, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
  uint8_t out[8] = {0xA, 0xB, 0xC, 0xD, 1, 2, 3, 4};
  EXPECT_EQ(mwrite_buffer(h, 0x9100, out, 8), 8);
  EXPECT_EQ(device().Peek(kCr, 0x9100), 0x0A0B0C0Du);

  // The swap never runs past the length: a trailing part word is left alone.
  uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 0xEE, 0xFF};
  fix_endianness(reinterpret_cast<uint32_t *>(tail), 6, 0);
  EXPECT_THAT(tail, ElementsAre(4, 3, 2, 1, 5, 6, 0xEE, 0xFF));
  fix_endianness(reinterpret_cast<uint32_t *>(tail), 3, 0);
  EXPECT_THAT(tail, ElementsAre(4, 3, 2, 1, 5, 6, 0xEE, 0xFF));
}

TEST_F(BlockAccessTest, ChunkRowsOfOtherTypes) {
  mfile h;
  memset(&h, 0, sizeof h);
  h.fd = h.secondary_fd = h.remote_sock = -1;
  uint32_t buffer[16] = {};
  struct Case {
    uint32_t type;
    int error;
  };
  const Case cases[] = {
      {ACCESS_TYPE_GEARBOX, EPERM},
      {ACCESS_TYPE_FW_CTX, EPERM},
      {ACCESS_TYPE_LPC, EINVAL},
      {ACCESS_TYPE_USB_ADAPTER, EIO},
      {ACCESS_TYPE_CABLE_CHIP, ENOTSUP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    h.access_type = c.type;
    errno = 0;
    EXPECT_EQ(mread4_block(&h, 0, buffer, 64), 0);
    EXPECT_EQ(errno, c.error);
  }
  // A negative length moves nothing, whatever the handle.
  h.access_type = ACCESS_TYPE_PCI_CONF;
  for (int length : {-1, -4, -100000}) {
    errno = 0;
    EXPECT_EQ(mread4_block(&h, 0, buffer, length), 0) << length;
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mwrite4_block(&h, 0, buffer, length), 0) << length;
  }
  // A cable handle without its plug-in operation.
  h.access_type = ACCESS_TYPE_CABLE;
  EXPECT_EQ(mread4_block(&h, 0, buffer, 64), -1);
  EXPECT_EQ(errno, ENOTSUP);
}

// The chunks a block read hands to the cable chip's block operation: 64 bytes for a chip,
// and the gearbox's own size (256, or 64 over Linux I2C) for a gearbox reached through it.
struct ChunkRecorder {
  static inline std::vector<std::pair<uint32_t, int>> calls;
  static int Read(mfile *, uint32_t offset, uint32_t *, int length) {
    calls.push_back({offset, length});
    return 0;
  }
};

TEST_F(BlockAccessTest, ChunkSizesOfTheCableChipAndGearboxRows) {
  wyrcr_dl_ctx ctx{};
  ctx.slots[WYRCR_CORDLET_CHIP_READ4_BLOCK - 1] = reinterpret_cast<wyrcr_dl_function>(&ChunkRecorder::Read);
  using Calls = std::vector<std::pair<uint32_t, int>>;
  const struct {
    const char *what;
    uint8_t gearbox_device;
    uint32_t gearbox_path;
    Calls calls;
  } cases[] = {
      {"cable chip", 0, 0, Calls{{0x100, 64}, {0x140, 64}, {0x180, 64}, {0x1c0, 64}, {0x200, 44}}},
      {"gearbox over the adapter", 1, 1, Calls{{0x100, 256}, {0x200, 44}}},
      {"gearbox over Linux I2C", 1, 2, Calls{{0x100, 64}, {0x140, 64}, {0x180, 64}, {0x1c0, 64}, {0x200, 44}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mfile h;
    memset(&h, 0, sizeof h);
    h.fd = h.secondary_fd = h.remote_sock = -1;
    h.access_type = ACCESS_TYPE_CABLE_CHIP;
    h.dl_ctx = &ctx;
    h.gearbox.is_gearbox_device = c.gearbox_device;
    h.gearbox.gearbox_path = c.gearbox_path;
    ChunkRecorder::calls.clear();
    std::vector<uint32_t> buffer(75);
    EXPECT_EQ(mread4_block(&h, 0x100, buffer.data(), 300), 300);
    EXPECT_EQ(ChunkRecorder::calls, c.calls);
  }
}

}  // namespace block_access_test
