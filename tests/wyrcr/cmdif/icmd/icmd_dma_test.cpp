// DMA memory of driver-node handles and ICMD mailboxes that travel by DMA. The simulated
// driver node is wrapped by one that also answers the memory-properties and DMA-page
// requests; its DMA page is the adapter's mailbox, as a device that reads its commands from
// host memory would see it.
#include <errno.h>
#include <string.h>

#include <memory>
#include <vector>

#include "sim/driver_node.h"
#include "sim/zva_firmware.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "wyrcr/wyrcr_driver_dma.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace {

using icmd_test::IcmdTest;
using icmd_test::kConfNode;
using icmd_test::kGroupFrameBytes;
using icmd_test::Road;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Both 32-bit halves are non-zero and differ, 0x12 above and 0x34567000 below, so a lost or
// swapped half shows when the control-word test reads them back separately.
constexpr uint64_t kDmaAddress = 0x0000001234567000ULL;
constexpr uint32_t kDmaSize = 4096;

// One recorded DMA-page request without its data. The equality operator lets a test compare the
// whole recorded sequence, order included, with ElementsAre.
struct PageRequest {
  uint32_t selector, direction, offset, size;
  bool operator==(const PageRequest &o) const {
    return selector == o.selector && direction == o.direction && offset == o.offset && size == o.size;
  }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PageRequest; without it a failed match prints raw bytes.
void PrintTo(const PageRequest &r, std::ostream *os) {
  *os << "{sel " << r.selector << ", dir " << r.direction << ", off " << r.offset << ", size " << r.size << "}";
}

class DmaNode : public plat_test::DeviceHook {
 public:
  DmaNode(std::shared_ptr<sim::DriverNode> inner, sim::Device &device) : inner_(std::move(inner)), device_(device) {}

  int Open(int flags) override { return inner_->Open(flags); }
  void Close() override { inner_->Close(); }
  void *Mmap(size_t length, int prot, int flags, off_t offset) override {
    return inner_->Mmap(length, prot, flags, offset);
  }
  int Munmap(void *addr, size_t length) override { return inner_->Munmap(addr, length); }

  // Follows the ioctl convention of 0 on success and -1 with errno set on failure. The two DMA
  // requests are answered here and do not reach the inner node; any other request passes through
  // with the inner node's result.
  int Ioctl(unsigned long request, void *arg) override {
    if (request == ZUN_IOC_MEM_PROPS) {
      // ENOTTY is the usual errno for a request a driver does not know, so this branch plays a
      // driver without memory properties.
      if (!answers_props) {
        errno = ENOTTY;
        return -1;
      }
      auto *rec = static_cast<zun_mem_props *>(arg);
      rec->dma_address = kDmaAddress;
      rec->dma_size = kDmaSize;
      return 0;
    }
    if (request == ZUN_IOC_DMA_PAGE_ACCESS) {
      auto *rec = static_cast<zun_dma_page_access *>(arg);
      // Recorded before any check, so a request that is then made to fail or is out of bounds
      // still appears in the list.
      requests.push_back({rec->selector, rec->direction, rec->offset, rec->size});
      // The size after the push is the 1-based number of this request, so 0 matches none. Clearing
      // the list restarts the numbering: with fail_request at 2, the second request after a clear
      // fails.
      if (fail_request == requests.size()) {
        errno = EIO;
        return -1;
      }
      std::vector<uint8_t> &page = device_.icmd().MutableMailbox();
      if (rec->size > ZUN_DMA_PAGE_ACCESS_MAX_BYTES || rec->offset + rec->size > page.size()) {
        errno = EINVAL;
        return -1;
      }
      // A non-zero direction copies from the request into the page, zero copies from the page into
      // the request.
      if (rec->direction)
        memcpy(&page[rec->offset], rec->data, rec->size);
      else
        memcpy(rec->data, &page[rec->offset], rec->size);
      return 0;
    }
    return inner_->Ioctl(request, arg);
  }

  bool answers_props = true;
  size_t fail_request = 0;  // 1-based request that fails; 0: none
  std::vector<PageRequest> requests;

 private:
  std::shared_ptr<sim::DriverNode> inner_;
  // Held by reference, so the adapter's device must outlive any use of this node.
  sim::Device &device_;
};

class IcmdDmaTest : public IcmdTest {
 protected:
  // The configuration node of the VSEC road behind a DMA-capable driver node.
  mfile *OpenWithDma(bool answers_props = true, sim::AdapterOptions options = {}) {
    // The adapter comes first because both the inner node and the device reference are taken from
    // it.
    Adapter(options);
    node_ = std::make_shared<DmaNode>(std::make_shared<sim::DriverNode>(adapter_->shared_device()), device());
    // The flag and the hook must be in place before mopen, since the memory properties are queried
    // during the open.
    node_->answers_props = answers_props;
    plat_test::AddHook(kConfNode, node_);
    handle_ = mopen(kConfNode);
    EXPECT_NE(handle_, nullptr) << strerror(errno);
    return handle_;
  }

  std::shared_ptr<DmaNode> node_;
};

TEST_F(IcmdDmaTest, MemoryPropertiesAreReadAtOpen) {
  ASSERT_NE(OpenWithDma(), nullptr);
  mem_props_t props{};
  ASSERT_EQ(get_mem_props(handle_, 0, &props), ME_OK);
  EXPECT_EQ(props.dma_address, kDmaAddress);
  EXPECT_EQ(props.dma_size, kDmaSize);
  // Index 0 is the one that succeeds here; index 1 and a missing output are bad parameters, while
  // a null handle counts as one without DMA.
  EXPECT_EQ(get_mem_props(handle_, 1, &props), ME_BAD_PARAMS);
  EXPECT_EQ(get_mem_props(handle_, 0, nullptr), ME_BAD_PARAMS);
  EXPECT_EQ(get_mem_props(nullptr, 0, &props), ME_UNSUPPORTED_OPERATION);

  // Dropping the properties puts the open handle in the same state as one whose driver has none,
  // and init_mem_ops restores them without a new mopen.
  close_mem_ops(handle_);
  EXPECT_EQ(handle_->mem_props, nullptr);
  EXPECT_EQ(get_mem_props(handle_, 0, &props), ME_UNSUPPORTED_OPERATION);
  init_mem_ops(handle_);
  EXPECT_EQ(get_mem_props(handle_, 0, &props), ME_OK);
}

TEST_F(IcmdDmaTest, DriverWithoutMemoryPropertiesLeavesTheHandleWithoutDma) {
  ASSERT_NE(OpenWithDma(false), nullptr);
  mem_props_t props{};
  EXPECT_EQ(get_mem_props(handle_, 0, &props), ME_UNSUPPORTED_OPERATION);
  // Asking for DMA through the environment must not make the interface open fail when the driver
  // has no memory properties; DMA just stays off.
  icmd_test::ScopedEnv env;
  env.Set("ENABLE_DMA_ICMD", "1");
  EXPECT_EQ(icmd_open(handle_), ME_OK);
  EXPECT_EQ(handle_->icmd.dma_enabled, 0);
  EXPECT_EQ(icmd_get_dma_support(handle_), ME_UNSUPPORTED_OPERATION);
}

TEST_F(IcmdDmaTest, TransferMovesChunksOfAtMost1024Bytes) {
  ASSERT_NE(OpenWithDma(), nullptr);
  std::vector<uint8_t> data(2500);
  // Since 7 is odd, any 256 consecutive bytes all differ, so a shift inside a chunk shows. The
  // pattern repeats every 256 bytes, and 1024 is a multiple of that, so chunk placement is checked
  // through the recorded offsets instead.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);

  // The fifth argument is the direction, 1 into the page and 0 out of it. 2500 bytes split into
  // 1024 + 1024 + 452.
  ASSERT_EQ(wyrcr_memaccess(handle_, 0, 2500, data.data(), 1, 0), ME_OK);
  EXPECT_THAT(node_->requests, ElementsAre(PageRequest{0, 1, 0, 1024}, PageRequest{0, 1, 1024, 1024},
                                           PageRequest{0, 1, 2048, 452}));
  node_->requests.clear();
  std::vector<uint8_t> back(2500, 0);
  ASSERT_EQ(wyrcr_memaccess(handle_, 0, 2500, back.data(), 0, 0), ME_OK);
  EXPECT_THAT(node_->requests, ElementsAre(PageRequest{0, 0, 0, 1024}, PageRequest{0, 0, 1024, 1024},
                                           PageRequest{0, 0, 2048, 452}));
  EXPECT_EQ(back, data);

  // Nothing to move is no request; bad arguments are refused before any request.
  node_->requests.clear();
  EXPECT_EQ(wyrcr_memaccess(handle_, 0, 0, nullptr, 1, 0), ME_OK);
  EXPECT_EQ(wyrcr_memaccess(handle_, 0, -1, data.data(), 1, 0), ME_BAD_PARAMS);
  EXPECT_EQ(wyrcr_memaccess(handle_, 0, 8, nullptr, 0, 0), ME_BAD_PARAMS);
  // 0xFFFFFFF0 + 32 is 0x100000010, which no longer fits the 32-bit offset of a request.
  EXPECT_EQ(wyrcr_memaccess(handle_, 0xFFFFFFF0u, 32, data.data(), 0, 0), ME_BAD_PARAMS);
  EXPECT_EQ(wyrcr_memaccess(nullptr, 0, 8, data.data(), 0, 0), ME_UNSUPPORTED_OPERATION);
  EXPECT_TRUE(node_->requests.empty());

  // A failing request stops the transfer; the chunk before it stays moved.
  std::vector<uint8_t> zeros(2500, 0);
  // The page still holds the pattern from the first write. Without zeroing it, the comparison
  // below would pass even if the failing transfer had moved nothing or too much.
  ASSERT_EQ(wyrcr_memaccess(handle_, 0, 2500, zeros.data(), 1, 0), ME_OK);
  node_->requests.clear();
  node_->fail_request = 2;
  // Request 1 moves bytes 0 to 1023, request 2 fails before its copy, and the remaining 452 bytes
  // are not requested, which leaves two recorded requests.
  EXPECT_EQ(wyrcr_memaccess(handle_, 0, 2500, data.data(), 1, 0), 1);
  EXPECT_EQ(node_->requests.size(), 2u);
  const std::vector<uint8_t> &page = device().icmd().Mailbox();
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 1024, page.begin()));
  EXPECT_TRUE(std::all_of(page.begin() + 1024, page.begin() + 2500, [](uint8_t b) { return b == 0; }));
}

TEST_F(IcmdDmaTest, ProbeEnablesDmaOnlyWhenAskedAndOffered) {
  struct Case {
    const char *name;
    bool env;
    bool offered;
    int enabled;
    // Number of DMA query commands the device sees: none unless the environment asks, so an
    // unasked probe costs no command.
    size_t queries;
  };
  const Case cases[] = {
      {"not asked", false, true, 0, 0},
      {"asked, not offered", true, false, 0, 1},
      {"asked and offered", true, true, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The handle of the previous round must be closed before OpenWithDma replaces the adapter
    // beneath it.
    if (handle_) Close();
    icmd_test::ScopedEnv env;
    if (c.env) env.Set("ENABLE_DMA_ICMD", "1");
    sim::AdapterOptions options;
    options.device.icmd.dma_supported = c.offered;
    ASSERT_NE(OpenWithDma(true, options), nullptr);
    ASSERT_EQ(icmd_open(handle_), ME_OK);
    EXPECT_EQ(handle_->icmd.dma_enabled, c.enabled);
    // The driver offers its page in all three cases, so address and size are filled in even where
    // DMA ends up disabled.
    EXPECT_EQ(handle_->icmd.dma_addr, kDmaAddress);
    EXPECT_EQ(handle_->icmd.dma_size, kDmaSize);
    size_t queries = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const sim::JournalEntry &e : device().journal().Commands()) queries += e.opcode == ICMD_OPCODE_DMA_QUERY;
    EXPECT_EQ(queries, c.queries);
    ExpectSemaphoresFree();
  }
}

TEST_F(IcmdDmaTest, CommandTravelsThroughTheDmaPage) {
  icmd_test::ScopedEnv env;
  // Has to be set before icmd_open, which is where the DMA probe runs.
  env.Set("ENABLE_DMA_ICMD", "1");
  sim::AdapterOptions options;
  options.device.icmd.dma_supported = true;
  ASSERT_NE(OpenWithDma(true, options), nullptr);
  ASSERT_EQ(icmd_open(handle_), ME_OK);
  ASSERT_EQ(handle_->icmd.dma_enabled, 1);
  adapter_->zva().SeedGroup({2, sim::MakeGroupName("dma"), sim::MakeHartMask({5}), 0});
  // Drops whatever the open requested, so that the list below holds the command's own two
  // transfers.
  node_->requests.clear();
  // Compared as before and after, so mailbox writes made during the open do not matter.
  const size_t mailbox_writes_before = device().journal().CountWords(sim::JournalEntry::Kind::kWrite, 3, 0x100000);

  uint8_t image[sim::kHartGroupBytes] = {};
  sim::PackGroup(sim::HartGroup{2, {}, {}, 0}, image);
  std::vector<uint8_t> frame(kGroupFrameBytes, 0);
  ASSERT_EQ(access_reg_frame_pack(frame.data(), kGroupFrameBytes, sim::kRegHartGroup, 1, ACCESS_REG_REQUEST_CLASS,
                                  image, sizeof image),
            0);
  ASSERT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, frame.data(), kGroupFrameBytes, 0), ME_OK);

  // Written into the page and read back from it, never through the mailbox words.
  EXPECT_THAT(node_->requests, ElementsAre(PageRequest{0, 1, 0, kGroupFrameBytes}, PageRequest{0, 0, 0, kGroupFrameBytes}));
  EXPECT_EQ(device().journal().CountWords(sim::JournalEntry::Kind::kWrite, 3, 0x100000), mailbox_writes_before);
  // The control word carries the DMA bit and the page address follows it.
  EXPECT_NE(device().icmd().ControlWord() & 2u, 0u);
  // The high half, 0x12, sits at offset 8 and the low half, 0x34567000, at offset 12.
  EXPECT_EQ(device().Peek(3, 8), static_cast<uint32_t>(kDmaAddress >> 32));
  EXPECT_EQ(device().Peek(3, 12), static_cast<uint32_t>(kDmaAddress));

  int status = -1;
  std::vector<uint8_t> payload(sim::kHartGroupBytes);
  ASSERT_EQ(access_reg_frame_unpack(frame.data(), kGroupFrameBytes, &status, payload.data(), sim::kHartGroupBytes), 0);
  EXPECT_EQ(status, 0);
  uint8_t expected[sim::kHartGroupBytes] = {};
  sim::PackGroup(adapter_->zva().Groups().at(2), expected);
  EXPECT_THAT(payload, ElementsAreArray(expected));

  // Sizes above the DMA page are refused before anything is sent.
  std::vector<uint8_t> big(kDmaSize + 4, 0);
  // Raises the command limit to 4100 bytes, the size of the buffer, so that the refusal comes from
  // the 4096-byte DMA page and not from the mailbox limit.
  handle_->icmd.max_cmd_size = static_cast<int32_t>(big.size());
  node_->requests.clear();
  EXPECT_EQ(icmd_send_command(handle_, ICMD_OPCODE_ACCESS_REGISTER, big.data(), static_cast<int>(big.size()), 0),
            ME_ICMD_SIZE_EXCEEDS_LIMIT);
  EXPECT_TRUE(node_->requests.empty());
  ExpectSemaphoresFree();
  ExpectNoViolations();
}

}  // namespace
