// I2C blocks by secondary address: the argument checks, the refusal for devices whose I2C
// access is prevented, and the gateway road that PCI handles take.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/i2c_gateway_fixture.h"

namespace {


class I2cBlockTest : public i2c_test::I2cGatewayTest {
 protected:
  // The configuration node of a simulated adapter that reports `hw_id`, with the EEPROM on
  // the bus of its gateways (the I2C master gateway enabled).
  mfile *OpenWithHwId(uint16_t hw_id) {
    mfile *h = Start(hw_id);
    if (h) device().Poke(i2c_test::kCr, 0xF018C, 1u << 22);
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

}  // namespace
