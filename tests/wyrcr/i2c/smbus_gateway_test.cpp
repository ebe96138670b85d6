// The SMBus gateway: its address, its set-up, transactions on the wire, the byte-count and
// lock failures, the sticky NACK and the forced mode's GPIO words.
#include <errno.h>
#include <stdlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/device_info/HardwareIds.h"
#include "sim/fault_plan.h"
#include "tests/wyrcr/i2c/i2c_gateway_fixture.h"

namespace smbus_gateway_test {

using ::testing::ElementsAre;
using i2c_test::I2cGatewayTest;
using i2c_test::kCr;

constexpr uint32_t kGateway = 0xF4200;

class SmbusGatewayTest : public I2cGatewayTest {
 protected:
  // The simulated adapter, the handle addressing the EEPROM with `addr_type`.
  mfile *Begin(uint32_t addr_type) {
    mfile *h = Start(HW_ID_SIMULATED_ADAPTER);
    if (!h) return nullptr;
    h->i2c_secondary = i2c_test::kEepromAddress;
    h->i2c_addr_type = addr_type;
    return h;
  }
};

TEST_F(SmbusGatewayTest, AddressFromBaseAndSelector) {
  struct Case {
    uint16_t hw_id;
    const char *arm;       // WYRCR_I2C_ARM_GW, null: unset
    const char *selector;  // WYRCR_I2C_GW, null: unset
    int gateway;
    bool warned;
  };
  const Case cases[] = {
      {HW_ID_SIMULATED_ADAPTER, nullptr, nullptr, 0xF4200, false},
      {HW_ID_SIMULATED_ADAPTER, "0", nullptr, 0xF4200, false},
      {HW_ID_HALCYON, "0", nullptr, 0xF5200, false},
      {HW_ID_HALCYON2, "7", nullptr, 0x3404200, false},
      {HW_ID_SIMULATED_ADAPTER, "0x1", "6", 0x3404200 + 6 * 0x800, false},
      // Nonzero as written, though its low 32 bits are all zero.
      {HW_ID_SIMULATED_ADAPTER, "4294967296", nullptr, 0x3404200, false},
      {HW_ID_SIMULATED_ADAPTER, nullptr, "7", 0xF4200, true},  // the rest go up to 6
      {HW_ID_OSPREY, nullptr, "13", 0xF4200 + 13 * 0x800, false},
      {HW_ID_OSPREY2, nullptr, "14", 0xF4200, true},
      {HW_ID_KESTREL2, nullptr, "10", 0xF4200 + 10 * 0x800, false},
      {HW_ID_HALCYON3, nullptr, "11", 0xF4200, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.hw_id) + " " + (c.arm ? c.arm : "-") + " " + (c.selector ? c.selector : "-"));
    ASSERT_NE(Start(c.hw_id), nullptr);
    if (c.arm) setenv("WYRCR_I2C_ARM_GW", c.arm, 1);
    if (c.selector) setenv("WYRCR_I2C_GW", c.selector, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(get_smbus_gw_addr(h_), c.gateway);
    std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_EQ(warning, c.warned ? std::string("-W- Bad WYRCR_I2C_GW value (") + c.selector +
                                      ") for this device. Ignoring.\n"
                                : "");
    unsetenv("WYRCR_I2C_ARM_GW");
    unsetenv("WYRCR_I2C_GW");
  }
  // A forced handle stops at selector 5.
  ASSERT_NE(Start(HW_ID_OSPREY), nullptr);
  h_->smbus_forced = 1;
  setenv("WYRCR_I2C_GW", "6", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_smbus_gw_addr(h_), 0xF4200);
  EXPECT_NE(testing::internal::GetCapturedStderr(), "");
}

TEST_F(SmbusGatewayTest, FirstUseSetsTheGatewayUp) {
  ASSERT_NE(Begin(2), nullptr);
  EXPECT_EQ(get_smbus_gw_addr(h_), static_cast<int>(kGateway));
  EXPECT_EQ(device().Peek(kCr, sim::kSmbusBootRecord), sim::kSmbusBootRecordSeed & ~(1u << 23));
  EXPECT_EQ(device().Peek(kCr, kGateway + 0x324), 0x80u);
  EXPECT_EQ(device().Peek(kCr, kGateway + 0x310), 0u);
  // Cached: nothing is written again.
  device().journal().Clear();
  EXPECT_EQ(get_smbus_gw_addr(h_), static_cast<int>(kGateway));
  EXPECT_EQ(device().journal().Size(), 0u);
}

TEST_F(SmbusGatewayTest, WriteSendsTheOffsetThenTheValueLowestByteFirst) {
  ASSERT_NE(Begin(0), nullptr);  // two offset bytes
  EXPECT_EQ(smbus_primary_write(h_, 0x00CCBBAA, 0x1234, 3), 3);
  EXPECT_THAT(wire(), ElementsAre("S50w", "w12", "w34", "waa", "wbb", "wcc", "P"));
  EXPECT_THAT(smbus_->commands(), ElementsAre(0x50000008u | 0x50u << 12 | 5u << 21));
  EXPECT_FALSE(smbus_->locked());
  EXPECT_EQ(smbus_->lock_takes(), 1);
  ExpectNoViolations();
}

TEST_F(SmbusGatewayTest, ReadsWithASeparateOffsetWriteOrInOneTransaction) {
  struct Case {
    const char *single;
    uint32_t addr_type;
    std::vector<std::string> wire;
    std::vector<uint32_t> commands;
  };
  const uint32_t a = 0x50u << 12;
  const Case cases[] = {
      {nullptr, 2, {"S50w", "w20", "P", "S50r", "r11", "r22", "r33", "P"}, {0x50000008u | a | 1u << 21, 0x40080008u | a | 2u << 4}},
      {"1", 2, {"S50w", "w20", "S50r", "r11", "r22", "r33", "P"}, {0x50080008u | a | 2u << 4 | 1u << 21}},
      {"1", 3, {"S50r", "r11", "r22", "r33", "P"}, {0x40080008u | a | 2u << 4}},  // no offset bytes
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.single ? "single " : "") + std::to_string(c.addr_type));
    ASSERT_NE(Begin(c.addr_type), nullptr);
    eeprom_->bytes()[0x20] = 0x11;
    eeprom_->bytes()[0x21] = 0x22;
    eeprom_->bytes()[0x22] = 0x33;
    if (c.addr_type == 3) {  // without offset bytes the first byte written sets the EEPROM's pointer
      ASSERT_EQ(smbus_primary_write(h_, 0x20, 0, 1), 1);
      bus_->ClearEvents();
    }
    if (c.single) setenv("WYRCR_SMBUS_READ_IN_SINGLE_TRANS", c.single, 1);
    size_t before = smbus_->commands().size();
    uint8_t out[3] = {};
    EXPECT_EQ(smbus_primary_read(h_, out, 0x20, 3), 3);
    unsetenv("WYRCR_SMBUS_READ_IN_SINGLE_TRANS");
    EXPECT_THAT(out, ElementsAre(0x11, 0x22, 0x33));
    EXPECT_EQ(wire(), c.wire);
    EXPECT_EQ(std::vector<uint32_t>(smbus_->commands().begin() + static_cast<long>(before), smbus_->commands().end()),
              c.commands);
    EXPECT_FALSE(smbus_->locked());
    ExpectNoViolations();
  }
}

// A count of 5 would set bit 6 of the read command and read past the one data word: counts
// outside 1..4 are refused before the lock is taken.
TEST_F(SmbusGatewayTest, CountsOutsideOneToFourNeverTakeTheLock) {
  ASSERT_NE(Begin(2), nullptr);
  uint8_t out[8] = {};
  for (int n : {5, 0, -1}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(smbus_primary_read(h_, out, 0, n), -1);
    EXPECT_EQ(smbus_primary_write(h_, 0x01020304, 0, n), -1);
  }
  EXPECT_EQ(smbus_->lock_takes(), 0);
  EXPECT_THAT(smbus_->commands(), ElementsAre());
  EXPECT_THAT(wire(), ElementsAre());
}

TEST_F(SmbusGatewayTest, NackIsStickyUntilTheNextTransactionClearsIt) {
  ASSERT_NE(Begin(2), nullptr);
  h_->i2c_secondary = 0x51;  // nobody there
  errno = 0;
  EXPECT_EQ(smbus_primary_write(h_, 0x7, 0x10, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_EQ(device().Peek(kCr, kGateway + 0x108) & 2u, 2u);
  uint8_t out = 0;
  EXPECT_EQ(smbus_primary_read(h_, &out, 0x10, 1), -1);
  h_->i2c_secondary = 0x50;
  EXPECT_EQ(smbus_primary_write(h_, 0x7, 0x10, 1), 1);
  EXPECT_EQ(eeprom_->bytes()[0x10], 7);
  EXPECT_EQ(smbus_primary_read(h_, &out, 0x10, 1), 1);
  EXPECT_EQ(out, 7);
  EXPECT_FALSE(smbus_->locked());
  ExpectNoViolations();
}

// A failed access to the lock word fails the transfer; a lock that was taken is given back.
TEST_F(SmbusGatewayTest, FailedLockWordAccessFailsTheTransfer) {
  using sim::Transport;
  using sim::TransportOp;
  struct Case {
    const char *what;
    TransportOp op;
    uint32_t address;
    int nth;
    size_t commands;
    bool locked_after;
  };
  const Case cases[] = {
      {"taking: status word unreadable", TransportOp::kRead, kGateway + 4, 1, 0, false},
      {"taking: lock write refused", TransportOp::kWrite, kGateway, 1, 0, false},
      {"giving back: lock write refused", TransportOp::kWrite, kGateway, 3, 1, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(Begin(2), nullptr);
    ASSERT_EQ(get_smbus_gw_addr(h_), static_cast<int>(kGateway));
    device().faults().TransportFailure(Transport::kDriverNode, c.op, {}, c.nth, 1, c.address);
    EXPECT_EQ(smbus_primary_write(h_, 0x7, 0x10, 1), -1);
    EXPECT_EQ(smbus_->commands().size(), c.commands);
    // The device holds the lock only where the write giving it back was refused.
    EXPECT_EQ(smbus_->locked(), c.locked_after);
  }
}

// Forced SMBus: the GPIO functional-enable words are switched over for the transfer and put
// back afterwards, and the boot record's bit 23 is set again.
TEST_F(SmbusGatewayTest, ForcedModeSavesAndRestoresTheGpioWords) {
  ASSERT_NE(Start(HW_ID_TESSERA6), nullptr);
  setenv("FORCE_I2C", "1", 1);
  setenv("FORCE_SMBUS", "1", 1);
  uint8_t bytes[5] = {};
  eeprom_->bytes()[0x40] = 0xAB;
  eeprom_->bytes()[0x44] = 0xCD;
  EXPECT_EQ(mread_i2cblock(h_, 0x50, 1, 0x40, bytes, 5), 5);
  EXPECT_EQ(bytes[0], 0xAB);
  EXPECT_EQ(bytes[4], 0xCD);
  EXPECT_EQ(h_->use_smbus, 1u);
  EXPECT_EQ(h_->smbus_forced, 1u);
  const uint32_t one = sim::kSmbusGpioEnable1Seed, zero = sim::kSmbusGpioEnable0Seed;
  // Two transfers (4 bytes, then 1), each switching over and back.
  EXPECT_THAT(WritesTo(sim::kSmbusGpioEnable1), ElementsAre(one | 0x7FF8000, one, one | 0x7FF8000, one));
  EXPECT_THAT(WritesTo(sim::kSmbusGpioEnable0),
              ElementsAre(zero & 0xF8007FFF, zero, zero & 0xF8007FFF, zero));
  EXPECT_EQ(device().Peek(kCr, sim::kSmbusGpioEnable1), one);
  EXPECT_EQ(device().Peek(kCr, sim::kSmbusGpioEnable0), zero);
  EXPECT_EQ(device().Peek(kCr, sim::kSmbusBootRecord) & (1u << 23), 1u << 23);
  EXPECT_FALSE(smbus_->locked());
  ExpectNoViolations();
}

// The status poll of bit 30: 5002 reads at once, then a 100-microsecond pause after every
// busy read, EBUSY when the 5012th read is still busy.
TEST_F(SmbusGatewayTest, StatusPollIsBounded) {
  struct Case {
    int busy_reads;
    int result;
    size_t pauses;
    size_t reads;
  };
  const Case cases[] = {{0, 0, 0, 1}, {5001, 0, 0, 5002}, {5012, -1, 11, 5012}, {-1, -1, 11, 5012}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.busy_reads);
    ASSERT_NE(Begin(2), nullptr);
    ASSERT_EQ(get_smbus_gw_addr(h_), static_cast<int>(kGateway));
    smbus_->options().busy_reads = c.busy_reads;
    smbus_lock(h_, 1);  // a command runs under the lock
    device().journal().Clear();
    plat_test::ClearSleeps();
    const uint8_t bytes[] = {0x10, 0xAB};
    errno = 0;
    EXPECT_EQ(smbus_w_trans(h_, bytes, 2), c.result);
    if (c.result < 0) {
      EXPECT_EQ(errno, EBUSY);
    }
    EXPECT_EQ(ReadsOf(kGateway + 4), c.reads);
    EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(c.pauses, 100));
    smbus_lock(h_, 0);
  }
}

}  // namespace smbus_gateway_test
