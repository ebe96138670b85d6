// Word access by access method against the simulated CR space: configuration cycles with
// the new and old driver requests, mapped words with byte order, tiles, the flush
// workaround and the mapping's end, the BAR gateway, recovery file nodes, device objects.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/handle_fixture.h"
#include "wyrcr/zun_driver_ioctl.h"

namespace word_access_test {

using handle_test::Closer;
using handle_test::HandleTest;
using handle_test::kConfNode;
using handle_test::kCrNode;
using sim::JournalEntry;

constexpr uint32_t kCr = 2;

using WordAccessTest = HandleTest;

TEST_F(WordAccessTest, ReadAndWriteOnEveryDriverRoad) {
  Adapter();
  for (const char *name : {kConfNode, kCrNode}) {
    SCOPED_TRACE(name);
    mfile *h = Open(name);
    ASSERT_NE(h, nullptr);
    Closer closer{h};
    device().Poke(kCr, 0x1000, 0xA1B2C3D4);
    uint32_t value = 0;
    EXPECT_EQ(mread4(h, 0x1000, &value), 4);
    EXPECT_EQ(value, 0xA1B2C3D4u);
    EXPECT_EQ(mwrite4(h, 0x1004, 0x01020304), 4);
    EXPECT_EQ(device().Peek(kCr, 0x1004), 0x01020304u);
    // Misaligned offsets are refused on every local road.
    errno = 0;
    EXPECT_EQ(mread4(h, 0x1002, &value), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mwrite4(h, 0x1001, 0), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(WordAccessTest, ConfigurationCyclesUseTheAddressSpaceOrTheOldRequests) {
  sim::DriverNodeOptions old_driver;
  old_driver.answers_vsec_info = false;
  struct Case {
    const char *what;
    sim::DriverNodeOptions node;
    unsigned long read_request;
  };
  const Case cases[] = {{"current driver", {}, ZUN_IOC_READ4}, {"old driver", old_driver, ZUN_IOC_READ4_OLD}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Adapter({}, c.node);
    mfile *h = Open(kConfNode);
    ASSERT_NE(h, nullptr);
    Closer closer{h};
    device().journal().Clear();
    uint32_t value = 0;
    EXPECT_EQ(mread4(h, 0xF0014, &value), 4);
    EXPECT_EQ(value & 0xFFFF, HW_ID_SIMULATED_ADAPTER);
    auto requests = device().journal().Select(
        [](const JournalEntry &e) { return e.kind == JournalEntry::Kind::kDriverRequest; });
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].request, c.read_request);
  }
}

TEST_F(WordAccessTest, AddressSpaceChangeReachesOtherSpaces) {
  Adapter();
  mfile *h = Open(kConfNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  device().Poke(3, 0x10, 0x33);
  ASSERT_EQ(mset_addr_space(h, 3), 0);
  EXPECT_EQ(mget_addr_space(h), 3);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0x10, &value), 4);
  EXPECT_EQ(value, 0x33u);
  // Spaces above 15, or without their bit, or without the required set, are refused.
  EXPECT_EQ(mset_addr_space(h, 16), -1);
  h->supported_spaces &= ~0x10u;  // space 4 not supported
  EXPECT_EQ(mset_addr_space(h, 4), -1);
  h->supported_spaces &= ~0x8u;  // space 3 missing from the required set
  EXPECT_EQ(mset_addr_space(h, 2), -1);
  h->supported_spaces |= 0x8u;
  h->vsec_supported = 0;
  EXPECT_EQ(mset_addr_space(h, 2), -1);
  EXPECT_EQ(mget_addr_space(h), 3);
}

TEST_F(WordAccessTest, MappedWordsStayInsideTheMapping) {
  Adapter();
  mfile *h = Open(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  h->cr_map_len = 0x1002;  // as a node whose mapping is not a whole number of words reports
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0xFFC, &value), 4);
  // 0x1000 starts inside the mapping but its last two bytes lie beyond it.
  for (uint32_t offset : {0x1000u, 0x1004u, 0xFFFFFFFCu}) {
    SCOPED_TRACE(offset);
    errno = 0;
    EXPECT_EQ(mread4(h, offset, &value), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(mwrite4(h, offset, 1), -1);
    EXPECT_EQ(errno, EINVAL);
  }
}

TEST_F(WordAccessTest, MappedWordsByteOrderTilesAndVirtualMachine) {
  Adapter();
  mfile *h = Open(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  device().Poke(kCr, 0x2000, 0x11223344);
  uint32_t value = 0;

  // A little-endian device space is not swapped.
  h->cr_little_endian = 1;
  EXPECT_EQ(mread4(h, 0x2000, &value), 4);
  EXPECT_EQ(value, 0x44332211u);
  h->cr_little_endian = 0;

  // A word in a disabled tile is skipped: result 4, output untouched, no device access.
  h->active_tiles.in_use = 1;
  h->active_tiles.tiles[0] = {0, 0x2000, 0x2100};
  h->active_tiles.tiles[1] = {1, 0x2100, 0x2200};
  device().journal().Clear();
  value = 0xDEAD;
  EXPECT_EQ(mread4(h, 0x2000, &value), 4);
  EXPECT_EQ(value, 0xDEADu);
  EXPECT_EQ(mwrite4(h, 0x2004, 7), 4);
  EXPECT_EQ(device().Peek(kCr, 0x2004), 0u);
  // The boundary word belongs to the lower (disabled) tile; above it the access happens.
  EXPECT_EQ(mread4(h, 0x2100, &value), 4);
  EXPECT_EQ(value, 0xDEADu);
  EXPECT_EQ(device().journal().Size(), 0u);
  device().Poke(kCr, 0x2104, 5);
  EXPECT_EQ(mread4(h, 0x2104, &value), 4);
  EXPECT_EQ(value, 5u);
  h->active_tiles.in_use = 0;

  h->vm = 1;
  errno = 0;
  EXPECT_EQ(mread4(h, 0x2000, &value), -1);
  EXPECT_EQ(errno, ENOTSUP);
  h->vm = 0;

  // A handle without a mapping.
  void *map = h->cr_map;
  h->cr_map = nullptr;
  EXPECT_EQ(mread4(h, 0x2000, &value), -1);
  EXPECT_EQ(errno, EFAULT);
  h->cr_map = map;
}

TEST_F(WordAccessTest, ReadAfterWriteFlushesFirstWithTheWorkaround) {
  sim::AdapterOptions options;
  options.device.hw_id = HW_ID_TESSERA3;
  Adapter(options);
  mfile *h = Open(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  const uint32_t flush = h->flush_addr;
  ASSERT_NE(flush, 0u);
  uint32_t value = 0;
  device().journal().Clear();
  EXPECT_EQ(mread4(h, 0x3000, &value), 4);  // nothing pending: no flush
  EXPECT_EQ(device().journal().CountWords(JournalEntry::Kind::kWrite, kCr, flush), 0u);
  EXPECT_EQ(mwrite4(h, 0x3000, 9), 4);
  EXPECT_EQ(h->flush_pending, 1u);
  EXPECT_EQ(mread4(h, 0x3000, &value), 4);
  EXPECT_EQ(h->flush_pending, 0u);
  auto words = device().journal().Select([](const JournalEntry &e) { return e.kind == JournalEntry::Kind::kWrite; });
  ASSERT_EQ(words.size(), 2u);
  EXPECT_EQ(words[0].address, 0x3000u);
  EXPECT_EQ(words[1].address, flush);
  EXPECT_EQ(h->wa_write_flushes, 2u);
}

TEST_F(WordAccessTest, BarGatewayProtocol) {
  Adapter();
  pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = 0x80000\ndomain:bus:dev.fn=0000:03:00.0\n");
  mfile *h = Open(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  ASSERT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_BAR_GW));
  // Write: data word, then the command word with the offset.
  EXPECT_EQ(mwrite4(h, 0x1234, 0xCAFE), 4);
  EXPECT_EQ(device().Peek(kCr, 0x80000), 0xCAFEu);
  EXPECT_EQ(device().Peek(kCr, 0x80004), 0x1234u);
  // Read: the command word with the read bit, then the data word.
  device().Poke(kCr, 0x80000, 0xBEEF);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0x1238, &value), 4);
  EXPECT_EQ(device().Peek(kCr, 0x80004), 0x80001238u);
  EXPECT_EQ(value, 0xBEEFu);
}

TEST_F(WordAccessTest, BarGatewayLockHeldElsewhereGivesZero) {
  Adapter();
  pci_.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = 0x80000\ndomain:bus:dev.fn=0000:03:00.0\n");
  mfile *h = Open(kCrNode);
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  // Another holder of the gateway's lock file.
  int other = open(tree_.Real("/tmp/quillon_lockfiles/wyr4129_pci_cr0_mem").c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  ASSERT_EQ(flock(other, LOCK_EX), 0);
  plat_test::RecordSleeps(true);
  device().journal().Clear();
  uint32_t value = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(mwrite4(h, 0x10, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "failed to perform lock operation. errno 11\n");
  EXPECT_EQ(plat_test::Sleeps().size(), 4095u);  // 4096 tries, 1 microsecond apart
  EXPECT_EQ(device().journal().Size(), 0u);      // the gateway is not touched
  flock(other, LOCK_UN);
  close(other);
  EXPECT_EQ(mread4(h, 0x10, &value), 4);
}

TEST_F(WordAccessTest, RecoveryFileNodeWordsArePreadAndPwrite) {
  std::string content(64, '\0');
  content[8] = 0x78;
  content[9] = 0x56;
  content[10] = 0x34;
  content[11] = 0x12;
  tree_.File("/dev/zun/wyr4129_livefish0", content);
  mfile *h = Open("/dev/zun/wyr4129_livefish0");
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 8, &value), 4);
  EXPECT_EQ(value, 0x12345678u);
  EXPECT_EQ(mwrite4(h, 12, 0xAABBCCDD), 4);
  uint32_t back = 0;
  EXPECT_EQ(mread4_block(h, 8, &back, 4), 4);
  EXPECT_EQ(back, 0x12345678u);
  std::string after = tree_.Read("/dev/zun/wyr4129_livefish0");
  EXPECT_EQ(static_cast<uint8_t>(after[12]), 0xDD);
}

TEST_F(WordAccessTest, HandlesWithoutWordAccessRefuseWithEnotsup) {
  mfile h;
  memset(&h, 0, sizeof h);
  h.fd = h.secondary_fd = h.remote_sock = -1;
  uint32_t value = 0;
  for (uint32_t type : {ACCESS_TYPE_FW_CTX, ACCESS_TYPE_GPU_DRIVER, ACCESS_TYPE_CABLE, ACCESS_TYPE_CABLE_CHIP,
                        ACCESS_TYPE_GEARBOX}) {
    SCOPED_TRACE(type);
    h.access_type = type;
    errno = 0;
    EXPECT_EQ(mread4(&h, 0, &value), -1);
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_EQ(mwrite4(&h, 0, 0), -1);
    EXPECT_EQ(errno, ENOTSUP);
  }
  // A remote handle goes to its server whatever its access type; without a connection
  // the request fails.
  h.access_type = ACCESS_TYPE_PCI_CONF;
  h.is_remote = 1;
  EXPECT_EQ(mread4(&h, 0, &value), -1);
  EXPECT_EQ(errno, EIO);
}

// A switch-OS device object that keeps a small address space.
class FakeSwitch : public kiv_core::Device {
 public:
  FakeSwitch(std::string &name, eCommunicationType type) : Device(name, type) { ++alive; }
  ~FakeSwitch() override { --alive; }
  int Read(unsigned address, unsigned length, unsigned *data) override {
    ++reads;
    for (unsigned i = 0; i < length / 4; ++i) data[i] = address + 4 * i;
    return static_cast<int>(length);
  }
  int Write(unsigned address, unsigned length, unsigned *data) override {
    last_write_address = address;
    last_write_value = length >= 4 ? data[0] : 0;
    return static_cast<int>(length);
  }
  int AccessRegisterSend(unsigned *, unsigned, unsigned, int &) override { return -1; }
  int AccessRegisterGet(unsigned *, unsigned, unsigned, int &) override { return -1; }

  static inline int alive = 0;
  static inline int reads = 0;
  static inline unsigned last_write_address = 0;
  static inline unsigned last_write_value = 0;
};

kiv_core::Device *MakeFakeSwitch(std::string &name, eCommunicationType type) { return new FakeSwitch(name, type); }

TEST_F(WordAccessTest, DeviceObjectRoad) {
  tree_.Dir("/var/log/kiv");  // device objects log there
  DeviceCreator previous = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_SWITCH_OS, MakeFakeSwitch);
  FakeSwitch::reads = 0;
  mfile *h = mopen("pexosw-3");
  ASSERT_NE(h, nullptr) << strerror(errno);
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_SWITCH_OS));
  EXPECT_EQ(h->dev_flags, static_cast<uint32_t>(MDEVS_SWITCH_OS));
  EXPECT_EQ(h->remote_sock, -1);
  EXPECT_EQ(h->fd, -1);
  EXPECT_NE(h->device, nullptr);
  EXPECT_EQ(FakeSwitch::alive, 1);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0x40, &value), 4);
  EXPECT_EQ(value, 0x40u);
  EXPECT_EQ(mwrite4(h, 0x44, 0x99), 4);
  EXPECT_EQ(FakeSwitch::last_write_address, 0x44u);
  EXPECT_EQ(FakeSwitch::last_write_value, 0x99u);
  // Blocks move in chunks of 4 bytes.
  uint32_t block[3] = {};
  FakeSwitch::reads = 0;
  EXPECT_EQ(mread4_block(h, 0x100, block, 12), 12);
  EXPECT_EQ(FakeSwitch::reads, 3);
  EXPECT_EQ(block[2], 0x108u);
  EXPECT_EQ(mclose(h), 0);
  EXPECT_EQ(FakeSwitch::alive, 0);  // the close destroys the device object
  DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_SWITCH_OS, previous);
}

// The other kinds of device object: what the open makes of each, and that the close
// destroys the object again. (The adapters' objects have tests of their own.)
TEST_F(WordAccessTest, DeviceObjectKinds) {
  tree_.Dir("/var/log/kiv");
  tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/nowhere\n");
  struct Case {
    eCommunicationType type;
    const char *name;
    uint32_t access_type;
    uint32_t flags;
  };
  const Case cases[] = {
      {COMMUNICATION_TYPE_JTAG, "korjtag_7", ACCESS_TYPE_JTAG, MDEVS_JTAG},
      {COMMUNICATION_TYPE_GPU_DRIVER, "tarpon-1", ACCESS_TYPE_GPU_DRIVER, MDEVS_GPU_DRIVER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    DeviceCreator previous = DeviceFactory::RegisterCreator(c.type, MakeFakeSwitch);
    errno = 0;
    // Any mask accepts a GPU switch driver handle.
    mfile *h = mopen_adv(c.name, c.type == COMMUNICATION_TYPE_GPU_DRIVER ? 0 : MOPEN_DEFAULT_ACCESS_MASK);
    ASSERT_NE(h, nullptr) << strerror(errno);
    EXPECT_EQ(h->access_type, c.access_type);
    EXPECT_EQ(h->dev_flags, c.flags);
    EXPECT_EQ(FakeSwitch::alive, 1);
    if (c.type == COMMUNICATION_TYPE_JTAG) {
      EXPECT_EQ(h->jtag_index, 7u);
      uint32_t value = 0;
      // The JTAG script's failure value: there is no script under the prefix.
      EXPECT_EQ(mread4(h, 0x10, &value), 0);
      EXPECT_EQ(errno, EIO);
    }
    EXPECT_EQ(mclose(h), 0);
    EXPECT_EQ(FakeSwitch::alive, 0);
    DeviceFactory::RegisterCreator(c.type, previous);
  }
  // Without the configuration that places its script a JTAG name does not open, and the
  // object made for it goes again.
  std::filesystem::remove(tree_.Real("/etc/kiv/kiv.conf"));
  DeviceCreator previous = DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_JTAG, MakeFakeSwitch);
  testing::internal::CaptureStderr();
  EXPECT_EQ(mopen("korjtag_7"), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(FakeSwitch::alive, 0);
  DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_JTAG, previous);
}

}  // namespace word_access_test
