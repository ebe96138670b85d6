// I2C blocks by secondary address: the argument checks, the refusal for devices whose I2C
// access is prevented, and the gateway road that PCI handles take.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/i2c/i2c_gateway_fixture.h"
#include "tests/wyrcr/ul_fixture.h"

namespace {

class I2cBlockTest : public i2c_test::I2cGatewayTest {
 protected:
  // The configuration node of a simulated adapter that reports `hw_id`, with the EEPROM on
  // the bus of its gateways (the I2C master gateway enabled).
  mfile *OpenWithHwId(uint16_t hw_id, uint32_t gateway = 0xF0180) {
    sim::I2cMasterGatewayOptions master;
    master.address = gateway;
    mfile *h = Start(hw_id, master);
    if (h) device().Poke(i2c_test::kCr, gateway + 12, 1u << 22);
    return h;
  }
};

TEST_F(I2cBlockTest, ArgumentsAreCheckedBeforeAnythingMoves) {
  mfile h;
  memset(&h, 0, sizeof h);
  h.access_type = ACCESS_TYPE_PPC;
  uint8_t buffer[65] = {};
  struct Case {
    int length;
    uint8_t width;
    int error;
  };
  const Case cases[] = {{65, 1, EINVAL}, {-1, 1, EINVAL}, {4, 3, EINVAL}, {64, 4, ECANCELED}, {1, 0, ECANCELED}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.length);
    errno = 0;
    EXPECT_EQ(mread_i2cblock(&h, 0x50, c.width, 0, buffer, c.length), -1);
    EXPECT_EQ(errno, c.error);
    EXPECT_EQ(mwrite_i2cblock(&h, 0x50, c.width, 0, buffer, c.length), -1);
    EXPECT_EQ(errno, c.error);
  }
  // A checked call records the secondary address and the width.
  EXPECT_EQ(h.i2c_secondary, 0x50);
  EXPECT_EQ(h.i2c_addr_type, 3u);
  h.access_type = ACCESS_TYPE_FW_CTX;
  EXPECT_EQ(mread64(&h, 0, buffer, 4), -1);
  EXPECT_EQ(errno, EPERM);
  uint8_t map[128];
  EXPECT_EQ(mi2c_detect(&h, map), -1);
  EXPECT_EQ(errno, ENOSYS);
  EXPECT_EQ(mi2c_detect(nullptr, map), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(I2cBlockTest, PreventedDevicesAreRefusedUnlessForced) {
  struct Case {
    uint16_t hw_id;
    const char *force;
    int error;
    uint32_t use_smbus;
  };
  const Case cases[] = {
      {HW_ID_SIMULATED_ADAPTER, nullptr, 0, 0},  // allowed: the gateway road answers
      {HW_ID_TESSERA7, nullptr, EPERM, 1},
      {HW_ID_TESSERA6, nullptr, EPERM, 0},  // the I2C-master group keeps the master
      {HW_ID_TESSERA7, "1", 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hw_id);
    mfile *h = OpenWithHwId(c.hw_id);
    ASSERT_NE(h, nullptr);
    if (c.force) setenv("FORCE_I2C", c.force, 1);
    uint8_t buffer[4] = {};
    errno = 0;
    EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0, buffer, 4), c.error ? -1 : 4);
    unsetenv("FORCE_I2C");
    if (c.error) {
      EXPECT_EQ(errno, c.error);
      EXPECT_THAT(wire(), ::testing::ElementsAre());
    }
    EXPECT_EQ(h->use_smbus, c.use_smbus);
  }
}

// A device is in flash-recovery mode when its record carries the recovery-mode PCI device id
// paired with its hardware id; such a device keeps its I2C access even when it is prevented.
TEST_F(I2cBlockTest, RecoveryModeIsThePairedPciIdInTheRecord) {
  const uint32_t pairs[][2] = HW_LIVEFISH_PAIRS;
  uint32_t recovery_id = 0;
  for (const auto &pair : pairs)
    if (pair[0] == HW_ID_TESSERA7) recovery_id = pair[1];
  ASSERT_NE(recovery_id, 0u);
  struct Case {
    const char *what;
    uint16_t hw_id;
    uint32_t record_pci_id;  // 0: no record
    int livefish;
  };
  const Case cases[] = {
      {"paired recovery id", HW_ID_TESSERA7, recovery_id, 1},
      {"normal PCI id", HW_ID_TESSERA7, HW_PCI_ID_TESSERA7, 0},
      {"another device's recovery id", HW_ID_TESSERA8, recovery_id, 0},
      {"id without a recovery mode", HW_ID_SIMULATED_ADAPTER, recovery_id, 0},
      {"no record", HW_ID_TESSERA7, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mfile *h = OpenWithHwId(c.hw_id);
    ASSERT_NE(h, nullptr);
    dev_info *record = h->dinfo;
    if (c.record_pci_id)
      record->device_id = static_cast<uint16_t>(c.record_pci_id);
    else
      h->dinfo = nullptr;
    EXPECT_EQ(is_livefish_device(h), c.livefish);
    if (c.livefish) {
      // Prevented, but in recovery mode: the I2C road is taken.
      uint8_t buffer[4] = {};
      EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0, buffer, 4), 4);
    }
    h->dinfo = record;
  }
  mfile recovery_node;
  memset(&recovery_node, 0, sizeof recovery_node);
  recovery_node.access_type = ACCESS_TYPE_LIVEFISH;
  EXPECT_EQ(is_livefish_device(&recovery_node), 1);
  EXPECT_EQ(is_livefish_device(nullptr), 0);
}

TEST_F(I2cBlockTest, AdapterSettingsOnlyForAdapters) {
  mfile h;
  memset(&h, 0, sizeof h);
  h.access_type = ACCESS_TYPE_PCI_CONF;
  uint8_t frequency = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(set_i2c_freq(&h, 100), -1);
  EXPECT_EQ(get_i2c_freq(&h, &frequency), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "-E- Can't config frequency for non WYRUSB device"
            "-E- Can't read configured frequency for non WYRUSB device");
  uint32_t a = 0, b = 0;
  EXPECT_EQ(get_wyrusb_version(&h, &a, &b), -1);
  h.access_type = ACCESS_TYPE_USB_ADAPTER;
  errno = 0;
  EXPECT_EQ(set_i2c_freq(&h, 100), -1);
  EXPECT_EQ(errno, EIO);
  // An adapter handle with nowhere to put the answer: refused before the adapter is asked,
  // and not under the message for other devices.
  testing::internal::CaptureStdout();
  errno = 0;
  EXPECT_EQ(get_i2c_freq(&h, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(get_wyrusb_version(&h, &a, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(get_wyrusb_serial_number(&h, nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Which gateway carries a block: the I2C master one byte per transaction, or SMBus (writes
// one byte at a time behind a one-byte offset, reads four bytes at a time and the rest last).
TEST_F(I2cBlockTest, BlocksTakeTheMasterOrSmbusByDevice) {
  struct Case {
    const char *what;
    uint16_t hw_id;
    bool force_i2c, force_smbus, recovery;
    bool smbus;
  };
  const Case cases[] = {
      {"not prevented", HW_ID_SIMULATED_ADAPTER, false, false, false, false},
      {"prevented, in recovery mode", HW_ID_TESSERA7, false, false, true, true},
      {"prevented, forced", HW_ID_TESSERA8, true, false, false, true},
      {"prevented master group, forced", HW_ID_TESSERA6, true, false, false, false},  // gateway 0xF0800
      {"prevented master group, SMBus forced", HW_ID_TESSERA6DX, true, true, false, true},
  };
  const uint32_t pairs[][2] = HW_LIVEFISH_PAIRS;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    mfile *h = OpenWithHwId(c.hw_id, c.hw_id == HW_ID_TESSERA6 ? 0xF0800 : 0xF0180);
    ASSERT_NE(h, nullptr);
    if (c.recovery)
      for (const auto &pair : pairs)
        if (pair[0] == c.hw_id) h->dinfo->device_id = static_cast<uint16_t>(pair[1]);
    if (c.force_i2c) setenv("FORCE_I2C", "1", 1);
    if (c.force_smbus) setenv("FORCE_SMBUS", "1", 1);
    uint8_t out[6] = {1, 2, 3, 4, 5, 6}, in[6] = {};
    EXPECT_EQ(mwrite_i2cblock(h, 0x50, 1, 0x60, out, 6), 6);
    EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0x60, in, 6), 6);
    unsetenv("FORCE_I2C");
    unsetenv("FORCE_SMBUS");
    EXPECT_THAT(in, ::testing::ElementsAreArray(out));
    if (c.smbus) {
      EXPECT_EQ(master_->phases(), 0);
      std::vector<uint32_t> reads;  // bytes each read command asked for
      size_t writes = 0;
      for (uint32_t command : smbus_->commands()) {
        if (command & (1u << 19)) reads.push_back(((command >> 4) & 3) + 1);
        if (command & (1u << 28)) ++writes;
      }
      EXPECT_THAT(reads, ::testing::ElementsAre(4u, 2u));
      EXPECT_EQ(writes, 6u + 2u);  // six one-byte writes, two offset writes before the reads
    } else {
      EXPECT_THAT(smbus_->commands(), ::testing::ElementsAre());
      EXPECT_EQ(master_->transactions(), 12);
    }
    ExpectNoViolations();
  }
}

// The scan of a PCI handle reads one byte at every address through the gateway.
TEST_F(I2cBlockTest, BusScanMarksExactlyTheTargets) {
  mfile *h = OpenWithHwId(HW_ID_SIMULATED_ADAPTER);
  ASSERT_NE(h, nullptr);
  bus_->Attach(0x21, std::make_shared<sim::I2cEeprom>());
  h->i2c_secondary = 0x33;
  h->i2c_addr_type = 2;
  uint8_t map[128];
  memset(map, 7, sizeof map);
  EXPECT_EQ(mi2c_detect(h, map), 0);
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], a == 0x21 || a == 0x50 ? 1 : 0) << a;
  EXPECT_EQ(h->i2c_secondary, 0x33);
  EXPECT_EQ(h->i2c_addr_type, 2u);
  ExpectNoViolations();

  h = OpenWithHwId(HW_ID_TESSERA7);
  ASSERT_NE(h, nullptr);
  h->i2c_secondary = 0x33;
  errno = 0;
  EXPECT_EQ(mi2c_detect(h, map), -1);
  EXPECT_EQ(errno, EPERM);
  EXPECT_EQ(h->i2c_secondary, 0x33);
  EXPECT_THAT(wire(), ::testing::ElementsAre());
}

using UserLevelI2cBlockTest = ul_test::UlTest;

// A user-level handle is not local: its gateway is 0x3180, taken without reading anything.
TEST_F(UserLevelI2cBlockTest, GatewayIs3180) {
  ConfigAdapter();
  auto bus = std::make_shared<sim::I2cBus>();
  auto eeprom = std::make_shared<sim::I2cEeprom>();
  bus->Attach(0x50, eeprom);
  sim::I2cMasterGatewayOptions options;
  options.address = 0x3180;
  sim::I2cMasterGateway gateway(device(), bus, options);
  device().Poke(i2c_test::kCr, 0x318C, 1u << 22);
  mfile *h = OpenUl(ul_test::kConfig);
  ASSERT_NE(h, nullptr);
  ul_test::UlCloser closer{h};
  uint8_t out[3] = {0xD1, 0xD2, 0xD3}, in[3] = {};
  EXPECT_EQ(mwrite_i2cblock(h, 0x50, 1, 0x08, out, 3), 3);
  EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0x08, in, 3), 3);
  EXPECT_THAT(in, ::testing::ElementsAre(0xD1, 0xD2, 0xD3));
  EXPECT_EQ(eeprom->bytes()[0x0A], 0xD3);
  EXPECT_EQ(h->i2c_gw_addr, 0x3180u);
  EXPECT_EQ(gateway.transactions(), 6);
  for (const sim::JournalEntry &e : device().journal().Entries())
    EXPECT_FALSE(e.kind == sim::JournalEntry::Kind::kWrite && e.address == 0x318C) << "enable word written";
  size_t enable_reads = 0;
  for (const sim::JournalEntry &e : device().journal().Entries())
    if (e.kind == sim::JournalEntry::Kind::kRead && e.address == 0x318C) ++enable_reads;
  EXPECT_EQ(enable_reads, 0u);
  ExpectNoViolations();
}

}  // namespace
