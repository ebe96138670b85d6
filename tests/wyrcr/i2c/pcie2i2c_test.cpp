// Handles whose words and I2C blocks travel through the PCIe-to-I2C engine ("Pwyrusb"
// nodes): the bytes on the wire, the retries, the bounded waits, and the flags and control
// bit the engine must leave as it found them.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "sim/i2c_engine.h"
#include "sim/i2c_targets.h"
#include "tests/wyrcr/handle_fixture.h"
#include "tests/wyrcr/i2c/i2c_wire.h"
#include "wyrcr/wyrcr_pcie2i2c.h"

namespace pcie2i2c_test {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

constexpr const char *kNode = "/dev/zun/Pwyrusb0";
constexpr uint32_t kCr = 2;
constexpr uint32_t kControlSeed = 0x00400007;  // bit 22 set, other bits that must stay

// A target that refuses the first `refusals` bytes written to it, then behaves as `inner`.
class FlakyTarget : public sim::I2cTarget {
 public:
  FlakyTarget(std::shared_ptr<sim::I2cTarget> inner, int refusals) : inner_(std::move(inner)), refusals_(refusals) {}
  void Start(bool read) override { inner_->Start(read); }
  bool Write(uint8_t byte) override {
    if (refusals_ > 0) {
      --refusals_;
      return false;
    }
    return inner_->Write(byte);
  }
  uint8_t Read() override { return inner_->Read(); }
  void Stop() override { inner_->Stop(); }

 private:
  std::shared_ptr<sim::I2cTarget> inner_;
  int refusals_;
};

constexpr uint32_t kControlCleared = kControlSeed & ~(1u << 22);

class Pcie2I2cTest : public handle_test::HandleTest {
 protected:
  void SetUp() override {
    HandleTest::SetUp();
    plat_test::RecordSleeps(true);
    Adapter();
    adapter_->AddDriverNode(kNode);
    engine_ = std::make_unique<sim::I2cEngine>(device(), bus_);
    device().Poke(kCr, sim::kEngineControl, kControlSeed);
    // Behind the engine: another device's register interface at 0x48 and an EEPROM.
    bus_->Attach(0x48, std::make_shared<sim::I2cCrTarget>(target_));
    bus_->Attach(0x50, eeprom_);
    h_ = Open(kNode);
    bus_->ClearEvents();
    device().journal().Clear();
  }
  void TearDown() override {
    if (h_) mclose(h_);
    engine_.reset();
    HandleTest::TearDown();
  }

  std::vector<std::string> wire() const { return i2c_test::Wire(*bus_); }
  // An I2C block first reads the hardware id, through the engine too, to learn whether I2C
  // access is prevented: the wire of the block itself is what follows that read's stop.
  std::vector<std::string> BlockWire() const {
    std::vector<std::string> all = wire();
    auto stop = std::find(all.begin(), all.end(), "P");
    return stop == all.end() ? all : std::vector<std::string>(stop + 1, all.end());
  }
  std::vector<uint32_t> ControlWrites() {
    std::vector<uint32_t> values;
    for (const sim::JournalEntry &e : device().journal().Entries())
      if (e.kind == sim::JournalEntry::Kind::kWrite && e.address == sim::kEngineControl) values.push_back(e.value);
    return values;
  }
  // After every transfer: the handle still goes through the engine, the control bit is
  // back, the bus is released and the engine saw nothing it would refuse.
  void ExpectLeftAsFound() {
    EXPECT_EQ(h_->pcie_to_i2c, 1);
    EXPECT_EQ(device().Peek(kCr, sim::kEngineControl), kControlSeed);
    EXPECT_FALSE(engine_->in_transaction());
    EXPECT_THAT(device().ProtocolViolations(), IsEmpty());
  }

  std::shared_ptr<sim::I2cBus> bus_ = std::make_shared<sim::I2cBus>();
  std::shared_ptr<sim::Device> target_ = std::make_shared<sim::Device>();
  std::shared_ptr<sim::I2cEeprom> eeprom_ = std::make_shared<sim::I2cEeprom>();
  std::unique_ptr<sim::I2cEngine> engine_;
  mfile *h_ = nullptr;
};

TEST_F(Pcie2I2cTest, WordsReachTheRegistersBehindTheEngine) {
  ASSERT_NE(h_, nullptr);
  ASSERT_EQ(h_->i2c_secondary, 0x48);
  target_->Poke(kCr, 0x1000, 0x11223344);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h_, 0x1000, &value), 4);
  EXPECT_EQ(value, 0x11223344u);
  EXPECT_THAT(wire(), ElementsAre("S48w", "w00", "w00", "w10", "w00", "S48r", "r11", "r22", "r33", "r44", "P"));
  ExpectLeftAsFound();

  bus_->ClearEvents();
  EXPECT_EQ(mwrite4(h_, 0x2000, 0xA1B2C3D4), 4);
  EXPECT_EQ(target_->Peek(kCr, 0x2000), 0xA1B2C3D4u);
  EXPECT_THAT(wire(), ElementsAre("S48w", "w00", "w00", "w20", "w00", "wa1", "wb2", "wc3", "wd4", "P"));
  // Per transfer the open cleared the control bit; the close after the attempt and the one
  // that ends the transfer set it again.
  EXPECT_THAT(ControlWrites(),
              ElementsAre(kControlCleared, kControlSeed, kControlSeed, kControlCleared, kControlSeed, kControlSeed));
  ExpectLeftAsFound();
}

TEST_F(Pcie2I2cTest, BlocksOnTheWireByOffsetWidth) {
  ASSERT_NE(h_, nullptr);
  bus_->Attach(0x51, std::make_shared<sim::I2cCrTarget>(target_, 2));
  for (int i = 0; i < 4; ++i) eeprom_->bytes()[i] = static_cast<uint8_t>(0xE0 + i);
  target_->Poke(kCr, 0x1234, 0x0A0B0000);
  struct Case {
    const char *what;
    bool write;
    uint8_t secondary;
    uint8_t width;
    uint32_t offset;
    int length;
    std::vector<std::string> wire;
  };
  const Case cases[] = {
      {"two offset bytes", false, 0x51, 2, 0x1234, 2, {"S51w", "w12", "w34", "S51r", "r0a", "r0b", "P"}},
      // No offset bytes: the address byte, a 0 byte, the address byte again, then the read.
      {"no offset bytes", false, 0x50, 0, 0x77, 2, {"S50w", "w00", "S50w", "S50r", "re0", "re1", "P"}},
      {"zero-byte write", true, 0x50, 1, 0x10, 0, {"S50w", "w10", "P"}},
      {"write", true, 0x50, 1, 0x10, 3, {"S50w", "w10", "wc1", "wc2", "wc3", "P"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    bus_->ClearEvents();
    uint8_t buffer[4] = {0xC1, 0xC2, 0xC3, 0};
    int rc = c.write ? mwrite_i2cblock(h_, c.secondary, c.width, c.offset, buffer, c.length)
                     : mread_i2cblock(h_, c.secondary, c.width, c.offset, buffer, c.length);
    EXPECT_EQ(rc, c.length);
    EXPECT_EQ(BlockWire(), c.wire);
    ExpectLeftAsFound();
  }
  EXPECT_THAT(std::vector<uint8_t>(eeprom_->bytes().begin() + 0x10, eeprom_->bytes().begin() + 0x13),
              ElementsAre(0xC1, 0xC2, 0xC3));
}

TEST_F(Pcie2I2cTest, TargetThatNeverAcknowledgesFailsAfterThreeAttempts) {
  ASSERT_NE(h_, nullptr);
  uint8_t byte = 0;
  errno = 0;
  EXPECT_EQ(mread_i2cblock(h_, 0x33, 1, 0, &byte, 1), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_THAT(BlockWire(), ElementsAre("S33w", "N", "S33w", "N", "S33w", "N", "P"));
  ExpectLeftAsFound();
}

// The first attempt fails with the engine left open (the control bit cleared); the second
// finds the bit already clear, yet the close must still set it again.
TEST_F(Pcie2I2cTest, ControlBitIsRestoredAfterAFailedThenASuccessfulAttempt) {
  ASSERT_NE(h_, nullptr);
  bus_->Attach(0x48, std::make_shared<FlakyTarget>(std::make_shared<sim::I2cCrTarget>(target_), 1));
  target_->Poke(kCr, 0x1000, 0x5C5D5E5F);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h_, 0x1000, &value), 4);
  EXPECT_EQ(value, 0x5C5D5E5Fu);
  EXPECT_THAT(wire(), ElementsAre("S48w", "w00", "N", "S48w", "w00", "w00", "w10", "w00", "S48r", "r5c", "r5d",
                                  "r5e", "r5f", "P"));
  EXPECT_THAT(ControlWrites(), ElementsAre(kControlCleared, kControlSeed, kControlSeed));
  ExpectLeftAsFound();
}

// An engine that never finishes a byte: every wait gives up after its bounded poll, each of
// the three attempts fails, and the transfer reports EIO with everything put back.
TEST_F(Pcie2I2cTest, EngineThatStaysBusyFailsEveryAttemptWithinTheBound) {
  ASSERT_NE(h_, nullptr);
  engine_->options().busy_reads = -1;
  plat_test::ClearSleeps();
  uint32_t value = 0;
  errno = 0;
  EXPECT_EQ(mread4(h_, 0x1000, &value), -1);
  EXPECT_EQ(errno, EIO);
  EXPECT_THAT(plat_test::Sleeps(), ElementsAreArray(std::vector<uint64_t>(3 * 11, 100)));
  // The first attempt's address byte never finishes; the later attempts find the bus taken
  // and give up opening the engine. The close that ends the transfer releases the bus.
  EXPECT_THAT(wire(), ElementsAre("S48w", "P"));
  ExpectLeftAsFound();
}

// The receive status is busy while any bit of 0x1670000 is set: the engine shows each of
// them on its own, one read after another, before the received byte may be taken.
TEST_F(Pcie2I2cTest, EveryReceiveBusyBitHoldsTheRead) {
  ASSERT_NE(h_, nullptr);
  engine_->options().receive_busy_reads = 6;  // bits 16, 17, 18, 21, 22, 24
  target_->Poke(kCr, 0x1000, 0x11223344);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h_, 0x1000, &value), 4);
  EXPECT_EQ(value, 0x11223344u);
  // Four bytes received, each after six busy reads and the one that finds it clear.
  EXPECT_EQ(device().journal().CountWords(sim::JournalEntry::Kind::kRead, kCr, 0xF0264), 4u * 7u);
  ExpectLeftAsFound();
}

// The engine's do-nothing wait() must not stand in for the C library's wait(2).
TEST(Pcie2I2cLinkTest, LibraryLeavesWaitToTheCLibrary) {
  wyrcr_smbus::wait();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(7);
  int status = 0;
  EXPECT_EQ(wait(&status), child);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

}  // namespace pcie2i2c_test
