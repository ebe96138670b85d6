// The gearbox board driven by hand on the simulated bus: the multiplexer's channel word, which
// address answers on which channel, and the command gateway answering a direct register
// frame written into CR space.
#include <gtest/gtest.h>

#include "sim/be_bytes.h"
#include "sim/gearbox_board.h"

namespace {

// Reads the channel word: offset 0x25DC, then two bytes.
uint16_t ReadChannel(sim::I2cBus &bus) {
  EXPECT_TRUE(bus.Start(0x32, false));
  bus.Write(0x25);
  bus.Write(0xDC);
  EXPECT_TRUE(bus.Start(0x32, true));
  uint8_t low = bus.Read();
  uint8_t high = bus.Read();
  bus.Stop();
  return static_cast<uint16_t>(low | high << 8);
}

bool WriteChannel(sim::I2cBus &bus, uint8_t low, uint8_t high) {
  bool ok = bus.Start(0x32, false) && bus.Write(0x25) && bus.Write(0xDC) && bus.Write(low) && bus.Write(high);
  bus.Stop();
  return ok;
}

bool Answers(sim::I2cBus &bus, uint8_t address) {
  bool ok = bus.Start(address, false);
  bus.Stop();
  return ok;
}

TEST(GearboxBoardTest, EachAddressAnswersOnItsChannelOnly) {
  auto bus = std::make_shared<sim::I2cBus>();
  sim::GearboxBoard board(bus);
  EXPECT_EQ(ReadChannel(*bus), 0x20);
  EXPECT_TRUE(Answers(*bus, 0x48));
  EXPECT_FALSE(Answers(*bus, 0x33));

  ASSERT_TRUE(WriteChannel(*bus, 0x10, 0x00));
  EXPECT_EQ(ReadChannel(*bus), 0x10);
  EXPECT_FALSE(Answers(*bus, 0x48));
  EXPECT_TRUE(Answers(*bus, 0x33));

  ASSERT_TRUE(WriteChannel(*bus, 0xFF, 0x00));
  EXPECT_FALSE(Answers(*bus, 0x48));
  EXPECT_FALSE(Answers(*bus, 0x33));
  EXPECT_EQ(board.channel_writes(), (std::vector<uint16_t>{0x10, 0xFF}));

  // Each device behind 0x48 is its own: a word written on channel 0x23 is not on 0x20.
  ASSERT_TRUE(WriteChannel(*bus, 0x23, 0x00));
  ASSERT_TRUE(bus->Start(0x48, false));
  for (uint8_t b : {0x00, 0x00, 0x10, 0x00, 0xCA, 0xFE, 0xF0, 0x0D}) bus->Write(b);
  bus->Stop();
  EXPECT_EQ(board.gearbox(3).Peek(2, 0x1000), 0xCAFEF00Du);
  EXPECT_EQ(board.gearbox(0).Peek(2, 0x1000), 0u);

  board.SetMuxWritable(false);
  EXPECT_FALSE(WriteChannel(*bus, 0x21, 0x00));
  EXPECT_EQ(board.channel(), 0x23);
  board.SetMuxPresent(false);
  EXPECT_FALSE(Answers(*bus, 0x32));
}

TEST(GearboxBoardTest, GatewayAnswersADirectRegisterFrame) {
  auto bus = std::make_shared<sim::I2cBus>();
  sim::GearboxBoard board(bus);
  sim::Device &device = board.gearbox(1);
  sim::CorvidGateway &gateway = board.gateway(1);
  EXPECT_EQ(device.Peek(2, sim::kCorvidGatewayBaseWord), gateway.base());
  gateway.answer_registers(true);
  device.SetRegisterHandler(0x9031, 4, [](uint8_t, std::vector<uint8_t> &payload) {
    payload[3] = static_cast<uint8_t>(payload[0] + 1);
    return uint8_t{3};
  });
  // Image word 0x07000000 and the trailer (0x9031 << 16) | (GET << 8), ending at the control
  // word; go with one word after the first.
  const uint32_t control = gateway.control_address();
  device.Poke(2, control - 8, 0x07000000);
  device.Poke(2, control - 4, 0x90310100);
  uint32_t who = device.NewAccessor();
  ASSERT_TRUE(device.Write(2, control, 0x80FF0001, who));
  uint32_t done = 0;
  ASSERT_TRUE(device.Read(2, control, &done, who));
  EXPECT_EQ(done, 3u << 8);  // not busy, gateway status 0, register status 3
  EXPECT_EQ(device.Peek(2, gateway.reply_address()), 0x07000008u);
  ASSERT_EQ(gateway.frames().size(), 1u);
  EXPECT_EQ(gateway.frames()[0], (sim::CorvidGateway::Frame{0x9031, 1, {7, 0, 0, 0}}));

  gateway.set_status(5);
  ASSERT_TRUE(device.Write(2, control, 0x80FF0001, who));
  ASSERT_TRUE(device.Read(2, control, &done, who));
  EXPECT_EQ(done >> 28, 5u);
}

}  // namespace
