// The I2C master gateway: where it is, its enable bit, its phases on the wire, the retry
// rules of reads and writes and the bounded status poll.
#include <errno.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "tests/wyrcr/i2c/i2c_gateway_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using i2c_test::I2cGatewayTest;

TEST_F(I2cGatewayTest, AddressFollowsTheDeviceRowAndTheSelector) {
  const std::string bad_value = "-W- Bad WYRCR_I2C_GW value (%s) for this device. Ignoring.\n";
  struct Case {
    uint16_t hw_id;
    const char *selector;  // null: unset
    uint32_t gateway;
    std::string warning;
  };
  const Case cases[] = {
      {HW_ID_SIMULATED_ADAPTER, nullptr, 0xF0180, ""},  // in no row
      {HW_ID_SIMULATED_ADAPTER, "4", 0xF0180, ""},
      {HW_ID_TESSERA3, "1", 0xF01A0, ""},
      {HW_ID_TESSERA3PRO, "2", 0xF0180, "-W- Bad WYRCR_I2C_GW value (2) for this device. Ignoring.\n"},
      {HW_ID_TESSERA3, "0x2", 0xF0180, "-W- Bad WYRCR_I2C_GW value (0x2) for this device. Ignoring.\n"},
      {HW_ID_TESSERA3, "2x", 0xF0180,
       "-W- Bad format for WYRCR_I2C_GW env variable (2x). Expecting a numerical value. Ignoring.\n"},
      {HW_ID_TESSERA5, "2", 0xF0850, ""},
      {HW_ID_TESSERA5, "010", 0xF0800, "-W- Bad WYRCR_I2C_GW value (010) for this device. Ignoring.\n"},
      {HW_ID_TESSERA8, "5", 0xF08E0, ""},
      {HW_ID_TESSERA6DX, "6", 0xF0800, "-W- Bad WYRCR_I2C_GW value (6) for this device. Ignoring.\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.hw_id) + " " + (c.selector ? c.selector : "unset"));
    ASSERT_NE(Start(c.hw_id), nullptr);
    if (c.selector) setenv("WYRCR_I2C_GW", c.selector, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_i2cm_gw_addr(h_), c.gateway);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.warning);
    unsetenv("WYRCR_I2C_GW");
    // Cached: asked again, nothing is read.
    device().journal().Clear();
    EXPECT_EQ(get_i2cm_gw_addr(h_), c.gateway);
    EXPECT_EQ(device().journal().Size(), 0u);
  }
}

TEST_F(I2cGatewayTest, EnableBitIsSetOnceKeepingTheLockField) {
  ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER), nullptr);
  device().Poke(i2c_test::kCr, 0xF018C, 0x1234);
  uint8_t byte = 0;
  EXPECT_EQ(mread_i2cblock(h_, 0x50, 1, 0, &byte, 1), 1);
  EXPECT_EQ(mread_i2cblock(h_, 0x50, 1, 1, &byte, 1), 1);
  EXPECT_THAT(WritesTo(0xF018C), ElementsAre(0x401234u));
  ExpectNoViolations();

  ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER), nullptr);
  device().Poke(i2c_test::kCr, 0xF018C, 0x400055);
  EXPECT_EQ(mread_i2cblock(h_, 0x50, 1, 0, &byte, 1), 1);
  EXPECT_THAT(WritesTo(0xF018C), ElementsAre());
}

TEST_F(I2cGatewayTest, BlocksGoByteByByteOneTransactionEach) {
  ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER), nullptr);
  device().Poke(i2c_test::kCr, 0xF018C, 1u << 22);
  uint8_t out[2] = {0xA1, 0xA2};
  EXPECT_EQ(mwrite_i2cblock(h_, 0x50, 1, 0x10, out, 2), 2);
  EXPECT_EQ(eeprom_->bytes()[0x10], 0xA1);
  EXPECT_EQ(eeprom_->bytes()[0x11], 0xA2);
  EXPECT_THAT(wire(), ElementsAre("S50w", "w10", "wa1", "P", "S50w", "w11", "wa2", "P"));

  bus_->ClearEvents();
  uint8_t in[2] = {};
  EXPECT_EQ(mread_i2cblock(h_, 0x50, 1, 0x10, in, 2), 2);
  EXPECT_THAT(in, ElementsAre(0xA1, 0xA2));
  EXPECT_THAT(wire(), ElementsAre("S50w", "w10", "S50r", "ra1", "P", "S50w", "w11", "S50r", "ra2", "P"));

  // Words of 2 and 4 bytes: most significant first on the wire, host-order numbers in memory.
  EXPECT_EQ(i2c_primary_write_cr(h_, 0xA1B2C3D4, 0x30, 4), 4);
  EXPECT_THAT(std::vector<uint8_t>(eeprom_->bytes().begin() + 0x30, eeprom_->bytes().begin() + 0x34),
              ElementsAre(0xA1, 0xB2, 0xC3, 0xD4));
  uint16_t half = 0;
  uint32_t word = 0;
  EXPECT_EQ(i2c_primary_read_cr(h_, &half, 0x31, 2), 2);
  EXPECT_EQ(half, 0xB2C3);
  EXPECT_EQ(i2c_primary_read_cr(h_, &word, 0x30, 4), 4);
  EXPECT_EQ(word, 0xA1B2C3D4u);
  uint8_t three[3] = {};
  EXPECT_EQ(i2c_primary_read(h_, three, 0x30, 3), 3);  // bus order, any count up to 4
  EXPECT_THAT(three, ElementsAre(0xA1, 0xB2, 0xC3));
  EXPECT_FALSE(master_->in_transaction());
  ExpectNoViolations();
}

// A count the data phase cannot take is refused before the offset phase: no transaction is
// left open on the bus without its stop.
TEST_F(I2cGatewayTest, UnsupportedCountsNeverReachTheBus) {
  ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER), nullptr);
  device().Poke(i2c_test::kCr, 0xF018C, 1u << 22);
  h_->i2c_secondary = 0x50;
  h_->i2c_addr_type = 2;
  uint32_t value = 0;
  for (int n : {3, 0, 5, -1}) {
    SCOPED_TRACE(n);
    errno = 0;
    EXPECT_EQ(i2c_primary_read_cr(h_, &value, 0, n), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(i2c_primary_write_cr(h_, value, 0, n), -1);
    EXPECT_EQ(errno, EINVAL);
  }
  EXPECT_EQ(master_->phases(), 0);
  EXPECT_THAT(wire(), ElementsAre());
}

// Reads retry only on status 6; writes retry on every status but 7; both give up after 100
// attempts.
TEST_F(I2cGatewayTest, RetryRulesOfReadsAndWrites) {
  struct Case {
    const char *what;
    bool write;
    int repeat_transactions;
    uint8_t forced_status;
    int result;
    int error;
    int phases;  // offset phase and stop per failed attempt; offset, data and stop once it works
  };
  const Case cases[] = {
      {"read, status 6 for 99 attempts", false, 99, 0, 1, 0, 99 * 2 + 3},
      {"read, status 6 for 100 attempts", false, 100, 0, -1, EIO, 100 * 2},
      {"read, status 5", false, 0, 5, -1, EIO, 2},
      {"write, status 6 for 99 attempts", true, 99, 0, 1, 0, 99 * 2 + 3},
      {"write, status 5", true, 0, 5, -1, EIO, 100 * 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    sim::I2cMasterGatewayOptions options;
    options.repeat_transactions = c.repeat_transactions;
    options.forced_status = c.forced_status;
    ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER, options), nullptr);
    device().Poke(i2c_test::kCr, 0xF018C, 1u << 22);
    uint8_t byte = 0x5A;
    errno = 0;
    int rc = c.write ? mwrite_i2cblock(h_, 0x50, 1, 0x20, &byte, 1) : mread_i2cblock(h_, 0x50, 1, 0x20, &byte, 1);
    EXPECT_EQ(rc, c.result);
    if (c.error) {
      EXPECT_EQ(errno, c.error);
    }
    EXPECT_EQ(master_->phases(), c.phases);
    EXPECT_FALSE(master_->in_transaction());
  }
}

// The status poll: 5002 reads at once, then a 100-microsecond pause after every busy read,
// EBUSY when the 5012th read is still busy.
TEST_F(I2cGatewayTest, StatusPollIsBounded) {
  struct Case {
    int busy_reads;
    int result;
    size_t pauses;
    size_t reads;
  };
  const Case cases[] = {{0, 7, 0, 1}, {5001, 7, 0, 5002}, {5002, 7, 1, 5003}, {5011, 7, 10, 5012}, {5012, -1, 11, 5012}, {-1, -1, 11, 5012}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.busy_reads);
    ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER), nullptr);
    ASSERT_EQ(get_i2cm_gw_addr(h_), 0xF0180u);
    master_->options().busy_reads = c.busy_reads;
    device().journal().Clear();
    errno = 0;
    EXPECT_EQ(end_trans(h_), c.result);
    if (c.result < 0) {
      EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(ReadsOf(0xF0180), c.reads);
    EXPECT_THAT(plat_test::Sleeps(), ElementsAreArray(std::vector<uint64_t>(c.pauses, 100)));
  }

  // A whole read against a gateway that never finishes: the offset phase gives up, the
  // 8-microsecond pause follows, the stop gives up too, and the read reports EBUSY.
  sim::I2cMasterGatewayOptions stuck;
  stuck.busy_reads = -1;
  ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER, stuck), nullptr);
  device().Poke(i2c_test::kCr, 0xF018C, 1u << 22);
  uint8_t byte = 0;
  errno = 0;
  EXPECT_EQ(mread_i2cblock(h_, 0x50, 1, 0, &byte, 1), -1);
  EXPECT_EQ(errno, EBUSY);
  std::vector<uint64_t> expected(11, 100);
  expected.push_back(8);
  expected.insert(expected.end(), 11, 100);
  EXPECT_THAT(plat_test::Sleeps(), ElementsAreArray(expected));
}

// Busy is any of bits 29-31 of the status word, each on its own: the gateway shows the
// running command's own kind bit (29 for a read, 30 for a write) or the one a test names.
TEST_F(I2cGatewayTest, EachKindBitAloneMeansBusy) {
  struct Case {
    const char *phase;
    uint32_t busy_bits;  // 0: the command's own
  };
  const Case cases[] = {{"read", 0}, {"write", 0}, {"end", 1u << 29}, {"end", 1u << 30}, {"end", 1u << 31}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.phase) + " " + std::to_string(c.busy_bits));
    ASSERT_NE(Start(HW_ID_SIMULATED_ADAPTER), nullptr);
    ASSERT_EQ(get_i2cm_gw_addr(h_), 0xF0180u);
    h_->i2c_secondary = i2c_test::kEepromAddress;
    master_->options().busy_reads = 3;
    master_->options().busy_bits = c.busy_bits;
    device().journal().Clear();
    uint8_t byte = 0x5A;
    const std::string phase = c.phase;
    int status = phase == "read" ? r_trans(h_, &byte, 1) : phase == "write" ? w_trans(h_, &byte, 1)
                                                                            : end_trans(h_);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(ReadsOf(0xF0180), 4u);  // three busy, then the status
    end_trans(h_);
  }
}

}  // namespace
