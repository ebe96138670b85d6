// The other handle functions: close, firmware-context handles, DMA pages, configuration
// dwords, VPD words, semaphore clearing, accessors, the BAR gateway offset and the small
// name readers.
#include <errno.h>
#include <string.h>

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace handle_functions_test {

using handle_test::Closer;
using handle_test::HandleTest;
using handle_test::kConfNode;
using handle_test::kCrNode;

// Exercises the handle functions apart from ordinary register and block access, partly on handles
// opened on the simulated adapter and partly on zeroed mfile structures filled in by hand. Tests
// that open a handle either close it themselves, because the close is what they check, or leave it
// to a Closer. Descriptor and mapping counts taken around a close or a semaphore clearing show
// leaks. Some tests change process-wide state, such as an environment variable or the forced I2C
// address, and undo it before they end.
class HandleFunctionsTest : public HandleTest {};

TEST_F(HandleFunctionsTest, CloseOfNothingAndOfAHandleWithoutItsCablePlugin) {
  EXPECT_EQ(mclose(nullptr), 0);

  // A cable handle whose plug-in is missing still gives back its descriptors and memory.
  Adapter();
  // The count is taken after the adapter is set up and before the open, so only what the handle
  // itself holds can make a difference.
  int before = handle_test::OpenDescriptors();
  mfile *h = mopen(kConfNode);
  ASSERT_NE(h, nullptr);
  // Changing the type after a normal open gives a handle with real descriptors to lose but no
  // cable plug-in to call.
  h->access_type = ACCESS_TYPE_CABLE;
  errno = 0;
  EXPECT_EQ(mclose(h), -1);
  EXPECT_EQ(errno, ENOTSUP);
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

TEST_F(HandleFunctionsTest, CloseRestoresTheSavedTypeAndReleasesTheMapping) {
  Adapter();
  mfile *h = mopen(kCrNode);
  ASSERT_NE(h, nullptr);
  h->access_type = ACCESS_TYPE_PCI_CONF;
  // The current type says configuration cycles while the saved one says mapped; the close has to
  // go back to the saved type, or the mapping counted below would stay behind.
  h->saved_access_type = ACCESS_TYPE_PCI_MEM;
  // The write-flush statistics are told only when closing a mapped handle: the restored type.
  h->flush_addr = 0xF0384;
  // The variable must be set while the close runs, and it is removed afterwards so that later
  // tests in the process do not print statistics.
  setenv("WYRCR_TESSERA_WA", "1", 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(mclose(h), 0);
  const std::string out = testing::internal::GetCapturedStdout();
  unsetenv("WYRCR_TESSERA_WA");
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(out.rfind("-D- Tessera WA stats:", 0), 0u) << out;
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
}

TEST_F(HandleFunctionsTest, FirmwareContextHandle) {
  int context = 0, callback = 0, fourth = 0;
  errno = 0;
  // The first and fourth arguments are required, and each is left out once; the third may be null,
  // as the successful call below shows.
  EXPECT_EQ(mopen_fw_ctx(nullptr, &callback, nullptr, &fourth), nullptr);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(mopen_fw_ctx(&context, &callback, nullptr, nullptr), nullptr);
  mfile *h = mopen_fw_ctx(&context, &callback, nullptr, &fourth);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_FW_CTX));
  EXPECT_EQ(h->dev_flags, 0x900u);
  EXPECT_EQ(h->remote_sock, -1);
  EXPECT_EQ(h->fw_context, &context);
  EXPECT_EQ(h->fw_callback_1, &callback);
  EXPECT_EQ(mclose(h), 0);
}

// A node that accepts the DMA page requests and remembers the last record.
class DmaNode : public plat_test::DeviceHook {
 public:
  int Open(int) override { return 0; }
  // Every request that is not made to fail has its argument copied as a zun_dma_pages record, so
  // only the DMA page requests may be sent here. A failed get leaves the remembered request and
  // record as they were.
  int Ioctl(unsigned long request, void *arg) override {
    if (request == ZUN_IOC_DMA_PAGES_GET && fail_get) {
      errno = EIO;
      return -1;
    }
    last_request = request;
    last = *static_cast<zun_dma_pages *>(arg);
    return 0;
  }
  bool fail_get = false;
  unsigned long last_request = 0;
  zun_dma_pages last{};
};

TEST_F(HandleFunctionsTest, DmaPages) {
  // The test keeps its own reference to the node, so it can switch the failure on and off and read
  // the last record after the hook is registered.
  auto node = std::make_shared<DmaNode>();
  plat_test::AddHook("/dev/zun/dma0", node);
  mfile h;
  memset(&h, 0, sizeof h);
  h.fd = plat_open("/dev/zun/dma0", 0);
  ASSERT_GE(h.fd, 0);
  zun_dma_pages record;
  // Counts outside 1..8 would overrun the record.
  for (int count : {0, -1, 9}) {
    errno = 0;
    EXPECT_EQ(get_dma_pages(&h, &record, count), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(get_dma_pages(nullptr, &record, 1), -1);
  EXPECT_EQ(get_dma_pages(&h, nullptr, 1), -1);

  node->fail_get = true;
  EXPECT_EQ(get_dma_pages(&h, &record, 2), -1);
  // A refused request must not leave a page pointer in the handle, since the close releases
  // whatever pages it finds there.
  EXPECT_EQ(h.dma_pages, nullptr);
  node->fail_get = false;

  ASSERT_EQ(get_dma_pages(&h, &record, 8), 0);
  EXPECT_EQ(h.dma_page_count, 8);
  ASSERT_NE(h.dma_pages, nullptr);
  EXPECT_EQ(record.page_count, 8u);
  EXPECT_EQ(record.first_page, reinterpret_cast<uintptr_t>(h.dma_pages));
  // The pages are contiguous: the eighth starts seven page sizes after the first, which is 28672
  // bytes on when a page has 4096.
  EXPECT_EQ(node->last.pages[7].page_address, record.first_page + 7 * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)));
  EXPECT_EQ(release_dma_pages(&h, 8), 0);
  EXPECT_EQ(node->last_request, ZUN_IOC_DMA_PAGES_RELEASE);
  EXPECT_EQ(node->last.page_count, 8u);
  EXPECT_EQ(h.dma_pages, nullptr);
  EXPECT_EQ(h.dma_page_count, 0);
  EXPECT_EQ(release_dma_pages(nullptr, 1), -1);

  // The close releases pages still held.
  ASSERT_EQ(get_dma_pages(&h, &record, 1), 0);
  // The close frees the handle, so it needs a heap copy rather than the one on the stack. From
  // then on h holds a stale descriptor and page pointer and must not be used or closed.
  mfile *owned = static_cast<mfile *>(malloc(sizeof(mfile)));
  *owned = h;
  EXPECT_EQ(mclose(owned), 0);
  EXPECT_EQ(node->last_request, ZUN_IOC_DMA_PAGES_RELEASE);
}

TEST_F(HandleFunctionsTest, ConfigurationDwordAndVpd) {
  sim::DriverNodeOptions node;
  // Each byte tells its own offset: 0x14 can only have come from offset 4.
  for (int i = 0; i < 16; ++i) node.vpd[i] = static_cast<uint8_t>(0x10 + i);
  Adapter({}, node);
  mfile *h = mopen(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint32_t dword = 0;
  EXPECT_EQ(read_dword_from_conf_space(h, 0, &dword), 0);
  // The low half of configuration dword 0 is the vendor id; the high half is the device id and is
  // masked off.
  EXPECT_EQ(dword & 0xFFFF, static_cast<uint32_t>(WYRCR_PCI_VENDOR_ID));
  EXPECT_EQ(read_dword_from_conf_space(h, 0, nullptr), -1);

  uint8_t vpd[4] = {};
  EXPECT_EQ(mvpd_read4(h, 4, vpd), 0);
  EXPECT_THAT(vpd, ::testing::ElementsAre(0x14, 0x15, 0x16, 0x17));
  // Offset 6 takes the last two bytes of the word at 4 and the first two of the word at 8.
  EXPECT_EQ(mvpd_read4(h, 6, vpd), 0);  // unaligned: from the two words around it
  EXPECT_THAT(vpd, ::testing::ElementsAre(0x16, 0x17, 0x18, 0x19));
  uint8_t data[4] = {1, 2, 3, 4};
  EXPECT_EQ(mvpd_write4(h, 8, data), 0);
  EXPECT_EQ(mvpd_read4(h, 8, vpd), 0);
  EXPECT_THAT(vpd, ::testing::ElementsAre(1, 2, 3, 4));
  EXPECT_EQ(mvpd_read4(h, 0, nullptr), 2);

  mfile *cr = mopen(kCrNode);
  ASSERT_NE(cr, nullptr);
  Closer cr_closer{cr};
  errno = 0;
  EXPECT_EQ(mvpd_write4(cr, 8, data), -1);  // only configuration-cycle handles write VPD
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(mvpd_read4(cr, 4, vpd), 0);  // through the companion node
}

TEST_F(HandleFunctionsTest, ClearingTheSemaphoreOfAHandleOutsideTheMask) {
  tree_.File("/dev/zun/wyr_ppc0", "");
  // The refusal has a code of its own, distinct from the 1 that the next tests get when the
  // user-level clearing cannot open the name.
  EXPECT_EQ(mclear_pci_semaphore("/dev/zun/wyr_ppc0"), ME_UNSUPPORTED_ACCESS_TYPE);
}

// A mapped node whose kind has no device record: the clearing takes the name, never a
// record that is not there.
TEST_F(HandleFunctionsTest, ClearingTheSemaphoreOfAHandleWithoutADeviceRecord) {
  const char *ddr_node = "/dev/zun/wyr4129_pci_ddr0";
  Adapter();
  tree_.File(ddr_node, "");
  adapter_->AddDriverNode(ddr_node);
  // This first open only proves the precondition, a mapped handle with no device record; it is
  // closed before the descriptors are counted.
  mfile *h = mopen(ddr_node);
  ASSERT_NE(h, nullptr) << strerror(errno);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_PCI_MEM));
  EXPECT_EQ(h->dinfo, nullptr);
  mclose(h);
  int before = handle_test::OpenDescriptors();
  // The user-level clearing cannot open the driver node's name: 1.
  EXPECT_EQ(mclear_pci_semaphore(ddr_node), 1);
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
}

// An I2C-master node's record holds only its name: its zeros must not send the clearing
// to function 0000:00:00.0.
TEST_F(HandleFunctionsTest, ClearingTheSemaphoreOfAHandleWithANameOnlyRecord) {
  Adapter();
  // With a function present at address zero, a clearing that trusted the record's zeros would have
  // something to open.
  AddFunctionZero();
  const char *node = "/dev/zun/Pwyrusb0";
  tree_.File(node, "");
  testing::internal::CaptureStderr();  // a plain file answers no driver request
  // The user-level clearing cannot open the node's name: 1.
  EXPECT_EQ(mclear_pci_semaphore(node), 1);
  testing::internal::GetCapturedStderr();
}

TEST_F(HandleFunctionsTest, Accessors) {
  Adapter();
  mfile *h = mopen(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint32_t value = 0;
  EXPECT_EQ(mget_mdevs_flags(h, &value), 0);
  EXPECT_EQ(value, static_cast<uint32_t>(MDEVS_PCI_CR));
  EXPECT_EQ(mget_mdevs_type(h, &value), 0);
  EXPECT_EQ(value, static_cast<uint32_t>(ACCESS_TYPE_PCI_CONF));
  errno = 0;
  EXPECT_EQ(mget_mdevs_flags(nullptr, &value), 1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(mget_mdevs_type(h, nullptr), 1);

  // The setter returns the address it replaces, here 0x48, not a status; for a null handle it
  // returns 255.
  EXPECT_EQ(mset_i2c_secondary(h, 0x30), 0x48);
  uint8_t secondary = 0;
  EXPECT_EQ(mget_i2c_secondary(h, &secondary), 0);
  EXPECT_EQ(secondary, 0x30);
  EXPECT_EQ(mset_i2c_secondary(nullptr, 1), 255);
  EXPECT_EQ(mget_i2c_secondary(nullptr, &secondary), -1);

  // Success is 4 rather than 0, and the id is also stored in the handle.
  EXPECT_EQ(read_device_id(h, &value), 4);
  EXPECT_EQ(value, static_cast<uint32_t>(sim::kSimulatedHwId));
  EXPECT_EQ(h->hw_dev_id, sim::kSimulatedHwId);

  char name[64];
  EXPECT_EQ(get_pci_dev_name(h, name), 0);
  EXPECT_STREQ(name, "03:00.0");
  // Domain 0 is left out of the name; any other, as here, is put in front as four digits.
  h->dinfo->domain = 1;
  EXPECT_EQ(get_pci_dev_name(h, name), 0);
  EXPECT_STREQ(name, "0001:03:00.0");
  EXPECT_EQ(get_pci_dev_name(nullptr, name), -1);

  EXPECT_EQ(is_pci_device(h), 0);
  EXPECT_EQ(is_vantor_device(h), 0);
  EXPECT_EQ(mhca_reset(h), -1);
  EXPECT_EQ(errno, ENOTSUP);
}

TEST_F(HandleFunctionsTest, BarGatewayOffsetOfANode) {
  struct Case {
    const char *text;
    int64_t offset;
  };
  const Case cases[] = {
      {"bar_gw_offset = 0x1000\n", 0x1000},
      {"x\nbar_gw_offset = 0x10\nbar_gw_offset = 0x20\n", 0x20},  // the last line holds
      {"bar_gw_offset = none\n", -1},
      {"domain:bus:dev.fn=0000:03:00.0\n", -1},
  };
  // The same path is rewritten for each case, so an offset remembered from an earlier call would
  // show up as a wrong result.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    tree_.File("/dev/zun/wyr_node", c.text);
    EXPECT_EQ(get_bar_offset("/dev/zun/wyr_node"), c.offset);
  }
  EXPECT_EQ(get_bar_offset("/dev/zun/missing"), -1);
}

TEST_F(HandleFunctionsTest, NameReaders) {
  char *replaced = search_replace("/dev/zun/wyr4129_pci_cr0", "_cr", "conf");
  ASSERT_NE(replaced, nullptr);
  EXPECT_STREQ(replaced, "/dev/zun/wyr4129_pciconf0");
  // The replaced name is allocated for the caller, who has to free it.
  free(replaced);

  EXPECT_EQ(get_jtag_index("korjtag_7"), 7u);
  EXPECT_EQ(get_jtag_index("korjtag_0x10"), 16u);
  EXPECT_EQ(get_wyrusb_offset_from_name("wyrusb_5"), 5);
  // With this prefix the same number 5 gives 18, which is 13 higher than without it.
  EXPECT_EQ(get_wyrusb_offset_from_name("E8261_wyrusb_5"), 18);
  EXPECT_EQ(get_wyrusb_offset_from_name("wyrusb"), 0);

  mfile h;
  memset(&h, 0, sizeof h);
  struct Case {
    uint8_t width;
    uint32_t type;
  };
  // Width 4 has to come last: the refused width 3 below is checked to leave its type, 1, in place.
  for (const Case &c : {Case{0, 3}, Case{1, 2}, Case{2, 0}, Case{4, 1}}) {
    EXPECT_EQ(mset_i2c_addr_width(&h, c.width), 0);
    EXPECT_EQ(h.i2c_addr_type, c.type);
    // 9 is no valid width, so a getter that returned 0 without writing would be noticed.
    uint8_t width = 9;
    EXPECT_EQ(mget_i2c_addr_width(&h, &width), 0);
    EXPECT_EQ(width, c.width);
  }
  EXPECT_EQ(mset_i2c_addr_width(&h, 3), 1);
  EXPECT_EQ(h.i2c_addr_type, 1u);
  h.i2c_addr_type = 7;
  uint8_t width = 0;
  EXPECT_EQ(mget_i2c_addr_width(&h, &width), 1);
}

TEST_F(HandleFunctionsTest, SecondaryProbeTakesTheForcedAddress) {
  mfile h;
  memset(&h, 0, sizeof h);
  h.access_type = ACCESS_TYPE_PCI_CONF;
  EXPECT_EQ(change_i2c_secondary_address(&h), 0);  // not an I2C handle: nothing to settle
  h.access_type = ACCESS_TYPE_DEV_I2C;
  // The forced address belongs to the process, not to the handle, and is taken without probing the
  // device.
  set_force_i2c_address(0x33);
  EXPECT_EQ(change_i2c_secondary_address(&h), 0);
  EXPECT_EQ(h.i2c_secondary, 0x33);
  plat_test::ResetCaches();                        // forgets the forced address
  EXPECT_EQ(change_i2c_secondary_address(&h), 1);  // the id read has no road here
}

TEST_F(HandleFunctionsTest, LpcRoutinesOfThisPlatform) {
  mfile h;
  memset(&h, 0, sizeof h);
  EXPECT_EQ(init_lpc_regions(&h), 0);
  EXPECT_EQ(is_in_region(&h, 0, 4), 0);
  EXPECT_EQ(io_open_access(&h), -1);
  EXPECT_EQ(io_close_access(&h), -1);
}

}  // namespace handle_functions_test
