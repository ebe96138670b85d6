// The simulated driver node, configuration file and BAR mapping as a host sees them through
// the platform seam.
#include <fcntl.h>
#include <sys/mman.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_test.h"
#include "sim/bar_mapping.h"
#include "sim/config_file.h"
#include "sim/device.h"
#include "sim/driver_node.h"
#include "sim/sim_adapter.h"
#include "tests/sim/hand_host.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace front_ends_test {

// Each test installs a front end for a shared sim::Device at a path, opens that path through the
// platform calls and drives it as a host would. The effect is then checked from the other side,
// with Peek, the device's journal or its list of protocol violations. A front end has to be
// installed before its path is opened, and the fixture resets the platform seam after each test.
// Several tests install again at the same path, with the earlier descriptor closed, to try another
// device configuration.
constexpr char kNode[] = "/dev/zun/wyr7301_pciconf0";
constexpr char kMemNode[] = "/dev/zun/wyr7301_pci_cr0";
constexpr char kConfig[] = "/sys/bus/pci/devices/0000:e2:00.0/config";
constexpr char kBar[] = "/sys/bus/pci/devices/0000:e2:00.0/resource0";

class FrontEnds : public ::testing::Test {
 protected:
  void TearDown() override { plat_test::ResetAll(); }

  // The fatal ASSERT macros need a function returning void, so a failed open is only recorded here
  // and the negative descriptor goes back to the caller.
  int Open(const char *path) {
    int fd = plat_open(path, O_RDWR | O_SYNC);
    EXPECT_GE(fd, 0) << path;
    return fd;
  }
};

TEST_F(FrontEnds, DriverNodeAnswersInformationRequests) {
  auto device = std::make_shared<sim::Device>();
  auto node = sim::InstallDriverNode(device, kNode);
  int fd = Open(kNode);

  zun_driver_info info{};
  info.version = 1;
  info.access_type = 0x10;
  info.count = 1;
  info.i2c_secondary = 0x48;
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_DRIVER_INFO, &info), 0);
  EXPECT_EQ(info.version, 1);
  EXPECT_EQ(info.count, 1);
  EXPECT_EQ(info.answered, 1u);

  zun_vsec_info vsec{};
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_VSEC_INFO, &vsec), 0);
  EXPECT_EQ(vsec.vsec_supported, 1u);
  // Probed, spaces 1-7, 10 (bit 8) and 15 (bit 9).
  EXPECT_EQ(vsec.supported_spaces, 0x3FFu);

  // An out-of-sync driver and an old one refuse the requests.
  node->options().answers_driver_info = false;
  node->options().answers_vsec_info = false;
  // The options changed while fd was already open, so the node has to consult them on each request
  // and not just at open time.
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_DRIVER_INFO, &info), -1);
  EXPECT_EQ(errno, ENOTTY);
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_VSEC_INFO, &vsec), -1);
  EXPECT_EQ(plat_ioctl(fd, 0xDEADBEEF, &vsec), -1);
  EXPECT_EQ(errno, ENOTTY);

  // The old record has an offset and a data word but no address space, and the read is answered
  // from CR space, where the hardware id lies.
  zun_rw4_old old{sim::kHwIdAddress, 0};
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_READ4_OLD, &old), 0);
  EXPECT_EQ(old.data, sim::kSimulatedHwId);

  // The value is the text "abcd" as a little-endian word, so its lowest byte, 'a', lands at offset
  // 4, the lowest address.
  zun_rw4_old vpd{4, 0x64636261};
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_VPD_WRITE4, &vpd), 0);
  zun_vpd_read4 vpd_back{4, 0, 0};
  ASSERT_EQ(plat_ioctl(fd, ZUN_DEV_IOC_VPD_READ4, &vpd_back), 0);
  EXPECT_EQ(vpd_back.data, 0x64636261u);
  EXPECT_EQ(node->options().vpd[4], 'a');
  // Offset 254 is not a multiple of four, and a four-byte read there would run on to byte 257.
  vpd.offset = 254;
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_VPD_READ4, &vpd), -1);

  // The dword at offset 0 of PCI configuration space holds the vendor id in its low 16 bits and
  // the device id above it.
  zun_rw4_old conf{0, 0};
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_CONF_DWORD, &conf), 0);
  EXPECT_EQ(conf.data & 0xFFFF, device->options().config.vendor_id);
  plat_close(fd);

  // No usable gateway: the driver says so.
  sim::DeviceOptions no_vsec;
  no_vsec.config.vsec_type = 1;
  auto plain = std::make_shared<sim::Device>(no_vsec);
  sim::InstallDriverNode(plain, kNode);
  fd = Open(kNode);
  vsec = {};
  // The request itself succeeds here and the lack of support is reported in the answer, unlike the
  // old driver above, which rejects the request with ENOTTY.
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_VSEC_INFO, &vsec), 0);
  EXPECT_EQ(vsec.vsec_supported, 0u);
  EXPECT_EQ(vsec.supported_spaces, 0u);
  plat_close(fd);
}

TEST_F(FrontEnds, DriverNodeBlocksMoveWordsAndReportBytes) {
  auto device = std::make_shared<sim::Device>();
  sim::InstallDriverNode(device, kNode);
  int fd = Open(kNode);

  zun_block block{};
  block.address_space = 2;
  block.offset = 0x2000;
  block.size = 256;
  for (int i = 0; i < 256; ++i) block.data[i] = static_cast<uint8_t>(i);
  // Block requests return the number of bytes moved, not 0, so a caller has to compare the result
  // with the size it asked for.
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_BLOCK_WRITE, &block), 256);
  // The bytes at 0x2004 are 04 05 06 07, which read as a little-endian word give 0x07060504.
  EXPECT_EQ(device->Peek(2, 0x2004), 0x07060504u);  // host-order words

  zun_block back{};
  back.address_space = 2;
  back.offset = 0x2000;
  back.size = 256;
  ASSERT_EQ(plat_ioctl(fd, ZUN_IOC_BLOCK_READ, &back), 256);
  EXPECT_EQ(std::memcmp(back.data, block.data, 256), 0);

  // One word more than the 256 bytes that have just been moved.
  back.size = 260;
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_BLOCK_READ, &back), -1);
  back.size = 16;
  back.address_space = 9;  // not a space of this device
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_BLOCK_READ, &back), -1);

  // A short block, then a failed one.
  device->faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead,
                                    {false, 0, 8}, 1);
  device->faults().TransportFailure(sim::Transport::kDriverNode, sim::TransportOp::kRead,
                                    {true, EIO, 0}, 2);
  back.address_space = 2;
  back.size = 64;
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_BLOCK_READ, &back), 56);
  EXPECT_EQ(plat_ioctl(fd, ZUN_IOC_BLOCK_READ_RETRY, &back), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(plat_ioctl(fd, ZUN_DEV_IOC_BLOCK_READ, &back), 64);

  auto requests = device->journal().Select(
      [](const sim::JournalEntry &e) { return e.kind == sim::JournalEntry::Kind::kDriverRequest; });
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().request, ZUN_DEV_IOC_BLOCK_READ);
  // For a block the journal's value is the byte count returned, here the full 64 of the last read.
  EXPECT_EQ(requests.back().value, 64u);
  plat_close(fd);
}

// With word accesses left out, the driver requests and configuration reads that carried
// them go too; those that failed stay, in order, since they are what a fault looks like.
TEST_F(FrontEnds, JournalWithoutWordsKeepsOnlyFailedCarriers) {
  auto device = std::make_shared<sim::Device>();
  sim::InstallDriverNode(device, kNode);
  sim::InstallConfigFile(device, kConfig);
  // Has to come before the requests below, since it decides what is kept of them.
  device->journal().RecordWordAccesses(false);
  int node = Open(kNode);
  int config = Open(kConfig);

  zun_block block{};
  block.address_space = 2;
  block.offset = 0x2000;
  block.size = 16;
  ASSERT_EQ(plat_ioctl(node, ZUN_IOC_BLOCK_WRITE, &block), 16);
  block.address_space = 9;  // not a space of this device
  ASSERT_EQ(plat_ioctl(node, ZUN_IOC_BLOCK_READ, &block), -1);
  uint8_t bytes[8];
  ASSERT_EQ(plat_pread(config, bytes, 4, 0), 4);
  // Configuration space ends at 4096, so only 4 of the 8 bytes exist. The short read is journaled
  // as not ok, which is why it is kept while the full read before it is dropped.
  ASSERT_EQ(plat_pread(config, bytes, 8, 4092), 4);
  ASSERT_EQ(plat_pwrite(config, bytes, 4, 0x40), 4);
  // The block still names space 9 from the refused read, so this write fails too and becomes the
  // third entry kept.
  ASSERT_EQ(plat_ioctl(node, ZUN_IOC_BLOCK_WRITE, &block), -1);

  using Kind = sim::JournalEntry::Kind;
  std::vector<std::pair<Kind, bool>> kept;
  for (const sim::JournalEntry &e : device->journal().Entries()) kept.emplace_back(e.kind, e.ok);
  EXPECT_EQ(kept, (std::vector<std::pair<Kind, bool>>{
                      {Kind::kDriverRequest, false}, {Kind::kConfigRead, false}, {Kind::kDriverRequest, false}}));
  plat_close(config);
  plat_close(node);
}

TEST_F(FrontEnds, MappingsAreLiveBigEndianCrSpace) {
  auto device = std::make_shared<sim::Device>();
  auto bar = sim::InstallBarMapping(device, kBar);
  auto node = sim::InstallDriverNode(device, kMemNode);

  int node_fd = Open(kMemNode);
  zun_map_size size{};
  ASSERT_EQ(plat_ioctl(node_fd, ZUN_IOC_MAP_SIZE, &size), 0);
  EXPECT_EQ(size.size, 0x100000u);
  void *p = plat_mmap(nullptr, size.size, PROT_READ | PROT_WRITE, MAP_SHARED, node_fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  const auto *bytes = static_cast<const uint8_t *>(p);
  const uint32_t id = sim::kSimulatedHwId;
  // CR words lie big-endian in the mapping, so the low 16 bits of the id are in bytes 2 and 3 of
  // its word.
  EXPECT_EQ(bytes[sim::kHwIdAddress + 2], id >> 8);
  EXPECT_EQ(bytes[sim::kHwIdAddress + 3], id & 0xFF);
  EXPECT_EQ(plat_munmap(p, size.size), 0);
  plat_close(node_fd);

  int fd = Open(kBar);
  void *q = plat_mmap(nullptr, 0x100000, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ASSERT_NE(q, MAP_FAILED);
  // The pointer is volatile so that the compiler carries out each load and store as written,
  // neither merged nor dropped; the checks below depend on the exact accesses.
  auto *words = static_cast<volatile uint8_t *>(q);
  // Stores reach the device as they happen; a narrow store keeps the other bytes.
  device->Poke(2, 0x3000, 0xAABBCCDD);
  // The word's bytes in memory are AA BB CC DD, and the store replaces the second, giving AA 22 CC
  // DD.
  words[0x3001] = 0x22;
  EXPECT_EQ(device->Peek(2, 0x3000), 0xAA22CCDDu);
  volatile uint32_t *word = reinterpret_cast<volatile uint32_t *>(words + 0x3004);
  *word = 0x44332211;  // host order on a little-endian host: bytes 11 22 33 44
  EXPECT_EQ(device->Peek(2, 0x3004), 0x11223344u);
  // Loads see what the device holds now.
  device->Poke(2, 0x3008, 0xA1B2C3D4);
  EXPECT_EQ(words[0x3008], 0xA1);
  EXPECT_EQ(words[0x300B], 0xD4);
  // The loads of bytes 0x3008 and 0x300B are both journaled under the address of the word that
  // holds them, so the count is two.
  EXPECT_EQ(device->journal().CountWords(sim::JournalEntry::Kind::kRead, 2, 0x3008), 2u);
  EXPECT_EQ(plat_munmap(q, 0x100000), 0);
  // Checked after both mappings are removed, so one left behind by either front end would show
  // here.
  EXPECT_EQ(plat_test::OpenHookedMappings(), 0u);
  plat_close(fd);
}

TEST_F(FrontEnds, ConfigurationFileShowsTheCapabilityList) {
  struct Case {
    const char *what;
    sim::ConfigLayout layout;
    // The offset the walk through the list should return, with 0 for a list in which no vendor
    // capability can be reached.
    uint32_t found;
  };
  sim::ConfigLayout usable, looped, absent, typed;
  looped.loop_capabilities = true;
  absent.vsec_present = false;
  typed.vsec_type = 3;
  const Case cases[] = {
      {"usable gateway", usable, sim::kVsecCapOffset},
      {"list that loops", looped, 0},
      {"no vendor capability", absent, 0},
      {"gateway of another type", typed, sim::kVsecCapOffset},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim::DeviceOptions options;
    options.config = c.layout;
    auto device = std::make_shared<sim::Device>(options);
    sim::InstallConfigFile(device, kConfig);
    int fd = Open(kConfig);
    // The walk looks at the capability's id and not at the gateway type, so a gateway of type 3 is
    // still found. Its type is seen only in the header read below.
    EXPECT_EQ(hand_host::FindVendorCapability(fd), c.found);
    if (c.found) {
      uint32_t header = 0;
      ASSERT_EQ(plat_pread(fd, &header, 4, c.found), 4);
      // The header's low byte is the capability id, 9 for vendor-specific, and the gateway type
      // sits in bits 24 to 30.
      EXPECT_EQ(header & 0xFF, 9u);
      EXPECT_EQ((header >> 24) & 0x7F, c.layout.vsec_type);
    }
    // The header is there for plain reads too (discovery reads 64 bytes from the start).
    uint8_t head[64];
    // plat_pread leaves the file position alone, so this first plain read still starts at offset 0
    // after all the reads made by the walk.
    ASSERT_EQ(plat_read(fd, head, sizeof head), 64);
    EXPECT_EQ(head[0] | (head[1] << 8), c.layout.vendor_id);
    // Reads stop at the end of the 4096 bytes: four bytes remain at 4092, and at 4096 the result
    // is 0, as at the end of a file.
    EXPECT_EQ(plat_pread(fd, head, 8, 4092), 4);
    EXPECT_EQ(plat_pread(fd, head, 8, 4096), 0);
    plat_close(fd);
  }
}

TEST_F(FrontEnds, GatewayCounterTicketsAndSemaphoreRules) {
  auto device = std::make_shared<sim::Device>();
  sim::InstallConfigFile(device, kConfig);
  int fd = Open(kConfig);
  hand_host::Gateway gw(fd, sim::kVsecCapOffset);
  uint32_t a = 0, b = 0, sem = 0;
  // Reading the counter at 0x08 is what hands out a ticket, so two reads in a row give consecutive
  // numbers.
  ASSERT_TRUE(gw.Read32(0x08, &a));
  ASSERT_TRUE(gw.Read32(0x08, &b));
  EXPECT_NE(a, 0u);
  EXPECT_EQ(b, a + 1);

  ASSERT_TRUE(gw.Write32(0x0C, b));
  ASSERT_TRUE(gw.Write32(0x0C, b + 7));  // another ticket does not take it
  // The write of the other ticket succeeded as a file write although it changed nothing. Only
  // reading 0x0C back tells who holds the semaphore.
  ASSERT_TRUE(gw.Read32(0x0C, &sem));
  EXPECT_EQ(sem, b);
  // Writing 0 frees the semaphore.
  ASSERT_TRUE(gw.Write32(0x0C, 0));
  ASSERT_TRUE(gw.Read32(0x0C, &sem));
  EXPECT_EQ(sem, 0u);
  // The second ticket was never handed out by the counter.
  EXPECT_THAT(device->ProtocolViolations(),
              ::testing::ElementsAre(::testing::HasSubstr("written with " + std::to_string(b + 7))));
  plat_close(fd);
}

TEST_F(FrontEnds, LegacyWindowInBothModes) {
  for (bool write_only : {false, true}) {
    SCOPED_TRACE(write_only);
    sim::DeviceOptions options;
    options.legacy_write_only_address = write_only;
    auto device = std::make_shared<sim::Device>(options);
    device->Poke(2, 0x500, 0xCAFEF00D);
    sim::InstallConfigFile(device, kConfig);
    int fd = Open(kConfig);

    // The window has its address register at 0x58 and its data register at 0x5C. In write-only
    // mode bit 0 of the address asks for a read, so 0x500 is sent as 0x501, and reading the
    // address back gives a fixed pattern instead.
    uint32_t addr = 0x500 | (write_only ? 1u : 0u), back = 0, data = 0;
    ASSERT_EQ(plat_pwrite(fd, &addr, 4, 0x58), 4);
    ASSERT_EQ(plat_pread(fd, &back, 4, 0x58), 4);
    EXPECT_EQ(back, write_only ? 0xBADACCE5u : 0x500u);
    ASSERT_EQ(plat_pread(fd, &data, 4, 0x5C), 4);
    EXPECT_EQ(data, 0xCAFEF00Du);

    // A write: data first, then the address, when the address cannot be read back.
    uint32_t value = 0x01020304, target = 0x504;
    // In write-only mode the address, sent with bit 0 clear, starts the store, so the value must
    // already be in the data register. In the other mode the data write starts it, so the address
    // goes first.
    if (write_only) {
      ASSERT_EQ(plat_pwrite(fd, &value, 4, 0x5C), 4);
      ASSERT_EQ(plat_pwrite(fd, &target, 4, 0x58), 4);
    } else {
      ASSERT_EQ(plat_pwrite(fd, &target, 4, 0x58), 4);
      ASSERT_EQ(plat_pwrite(fd, &value, 4, 0x5C), 4);
    }
    EXPECT_EQ(device->Peek(2, 0x504), 0x01020304u);
    EXPECT_THAT(device->ProtocolViolations(), ::testing::IsEmpty());
    plat_close(fd);
  }
}

TEST_F(FrontEnds, AdapterServesItsPathsWhileItLives) {
  {
    sim::AdapterOptions options;
    options.limits.harts = 32;
    sim::SimAdapter adapter(options);
    adapter.AddDriverNode(kNode);
    adapter.AddConfigFile(kConfig);
    EXPECT_EQ(adapter.zva().limits().harts, 32);
    int fd = Open(kNode);
    uint32_t id = 0;
    ASSERT_TRUE(hand_host::NodeRead(fd, 2, sim::kHwIdAddress, &id));
    EXPECT_EQ(id, sim::kSimulatedHwId);
    plat_close(fd);
    EXPECT_EQ(adapter.device().journal().CountWords(sim::JournalEntry::Kind::kRead, 2,
                                                    sim::kHwIdAddress),
              1u);
  }
  // The adapter went out of scope with the block above and took its paths with it. The descriptor
  // was closed while the adapter was still alive.
  struct stat st;
  EXPECT_EQ(plat_stat(kNode, &st), -1);
  EXPECT_EQ(plat_stat(kConfig, &st), -1);
}

}  // namespace front_ends_test
