// A gearbox board behind the USB adapter: the open sets the board's software multiplexer to
// the gearbox's channel, and register accesses go as the direct frame through the gearbox's
// command gateway. The adapter stand-in drives the simulated I2C bus with the board on it.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sim/gearbox_board.h"
#include "tests/wyrcr/i2c_road_fixture.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "wyrcr/wyrcr_gearbox.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class GearboxUsbTest : public usb_test::I2cRoadTest {
 protected:
  void SetUp() override {
    I2cRoadTest::SetUp();
    icmd_test::UseProjectDeviceInfo(tree_);
    plat_test::ResetCaches();
    plat_test::RecordSleeps(true);
    board_ = std::make_unique<sim::GearboxBoard>(bus_);
  }
  void TearDown() override {
    if (handle_) mclose(handle_);
    board_.reset();
    I2cRoadTest::TearDown();
  }

  // The bytes of every write transfer to `address` (offset bytes and data), one list per
  // transfer.
  std::vector<std::vector<uint8_t>> WritesTo(uint8_t address) const {
    std::vector<std::vector<uint8_t>> transfers;
    bool inside = false;
    for (const sim::I2cEvent &e : bus_->Events()) {
      if (e.kind == sim::I2cEvent::Kind::kStart) {
        inside = e.address == address && !e.read;
        if (inside) transfers.emplace_back();
      } else if (e.kind == sim::I2cEvent::Kind::kStop) {
        inside = false;
      } else if (e.kind == sim::I2cEvent::Kind::kWrite && inside) {
        transfers.back().push_back(e.byte);
      }
    }
    return transfers;
  }

  std::unique_ptr<sim::GearboxBoard> board_;
  mfile *handle_ = nullptr;
};

// The wanted channel is written low byte first at 0x25DC of the multiplexer (0x32); a board
// already on it is only read. The handle keeps its secondary address and width.
TEST_F(GearboxUsbTest, OpenSetsTheChannel) {
  const struct {
    const char *name;
    std::vector<std::vector<uint8_t>> mux_writes;
    uint16_t channel;
  } cases[] = {
      {"wyrusb-0_gbox2", {{0x25, 0xDC}, {0x25, 0xDC, 0x22, 0x00}}, 0x22},
      {"wyrusb-0_gbox5", {{0x25, 0xDC}, {0x25, 0xDC, 0xFF, 0x00}}, 0xFF},
      {"wyrusb-0_gbox_mngr", {{0x25, 0xDC}, {0x25, 0xDC, 0x10, 0x00}}, 0x10},
      {"wyrusb-0_gbox0", {{0x25, 0xDC}}, 0x20},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    board_.reset();
    board_ = std::make_unique<sim::GearboxBoard>(bus_);
    bus_->ClearEvents();
    usb_test::Script().journal.clear();
    mfile *h = mopen(c.name);
    ASSERT_NE(h, nullptr) << strerror(errno);
    EXPECT_EQ(WritesTo(0x32), c.mux_writes);
    EXPECT_EQ(board_->channel(), c.channel);
    EXPECT_EQ(h->i2c_secondary, 0x48);
    EXPECT_EQ(h->i2c_addr_type, 1u);
    // The adapter was told the secondary address back.
    std::vector<usb_test::UsbCall> told = usb_test::CallsOf("SetI2CSlaveAddress");
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back().first, 0x48u);
    mclose(h);
  }
}

TEST_F(GearboxUsbTest, AMultiplexerThatCannotBeSetFailsTheOpen) {
  const struct {
    bool present, writable;
    const char *message;
  } cases[] = {
      {false, true, "-E- Count not configure SW Mux for gearbox. Can't read from GW address.\n"},
      {true, false, "-E- Count not configure SW Mux for gearbox. Can't write to GW address.\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.message);
    board_->SetMuxPresent(c.present);
    board_->SetMuxWritable(c.writable);
    testing::internal::CaptureStdout();
    errno = 0;
    EXPECT_EQ(mopen("wyrusb-0_gbox2"), nullptr);
    EXPECT_NE(errno, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    EXPECT_EQ(usb_test::Script().alive, 0);  // the adapter object is gone with the handle
    board_->SetMuxPresent(true);
    board_->SetMuxWritable(true);
  }
  // Called on a handle that stays open, a failed setting leaves its secondary address and
  // width as they were.
  mfile *h = mopen("wyrusb-0_gbox2");
  ASSERT_NE(h, nullptr) << strerror(errno);
  board_->SetMuxPresent(false);
  testing::internal::CaptureStdout();
  EXPECT_EQ(config_gearbox_sw_mux(h), -1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(h->i2c_secondary, 0x48);
  EXPECT_EQ(h->i2c_addr_type, 1u);
  mclose(h);
  board_->SetMuxPresent(true);
  mfile *plain = static_cast<mfile *>(calloc(1, sizeof(mfile)));
  testing::internal::CaptureStdout();
  EXPECT_EQ(config_gearbox_sw_mux(plain), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "-E- Device is not gearbox. No configuration is needed.\n");
  free(plain);
}

// A register GET of gearbox 2 after the open: the direct frame (image, then the trailer
// with register id and method) reaches that gearbox's gateway, and its reply image comes
// back to the caller.
TEST_F(GearboxUsbTest, RegisterGetTravelsAsTheDirectFrame) {
  board_->gateway(2).answer_registers(true);
  const std::vector<uint8_t> image = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  std::vector<uint8_t> asked;
  board_->gearbox(2).SetRegisterHandler(0x9031, 16, [&](uint8_t method, std::vector<uint8_t> &payload) {
    EXPECT_EQ(method, sim::kMethodGet);
    asked = payload;
    std::copy(image.begin(), image.end(), payload.begin());
    return uint8_t{0};
  });
  handle_ = mopen("wyrusb-0_gbox2");
  ASSERT_NE(handle_, nullptr) << strerror(errno);

  uint8_t data[16] = {0xA0, 0xA1, 0xA2, 0xA3};
  int status = -1;
  ASSERT_EQ(maccess_reg(handle_, 0x9031, REG_ACCESS_METHOD_GET, data, 16, 16, 16, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 16), image);
  EXPECT_THAT(asked, ElementsAre(0xA0, 0xA1, 0xA2, 0xA3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

  ASSERT_EQ(board_->gateway(2).frames().size(), 1u);
  EXPECT_EQ(board_->gateway(2).frames()[0].reg_id, 0x9031);
  EXPECT_EQ(board_->gateway(2).frames()[0].method, 1);
  for (int other : {0, 1, 3}) EXPECT_THAT(board_->gateway(other).frames(), IsEmpty()) << other;
  EXPECT_EQ(board_->gearbox(2).Peek(2, 0x9000C), 0u);  // the semaphore is free again
}

}  // namespace
