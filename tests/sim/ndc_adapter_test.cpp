// The simulated NDC adapter on its own: request packets out of a byte stream, and the error
// replies for requests it cannot serve.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sim/i2c_targets.h"
#include "sim/ndc_adapter.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Feed only stores bytes and Next hands out one whole packet at a time. The bytes before the first
// 0x26, here 0x00 and 0x40, are dropped because they start no packet.
TEST(NdcAdapterTest, RequestsOutOfTheStream) {
  sim::NdcRequestReader reader;
  // The second byte of a packet counts the whole packet: 0x09 covers nine bytes including 0x26.
  // The next one announces 0x0A but only nine of its ten bytes are here.
  const Bytes stream = {0x00, 0x40, 0x26, 0x09, 1, 0, 0, 0, 5, 1, 1, 0x26, 0x0A, 1, 0, 0, 0, 5, 2, 1};
  reader.Feed(stream.data(), stream.size());
  Bytes packet;
  ASSERT_TRUE(reader.Next(&packet));
  EXPECT_EQ(packet, (Bytes{0x26, 0x09, 1, 0, 0, 0, 5, 1, 1}));
  EXPECT_FALSE(reader.Next(&packet));  // the second lacks its last byte
  const uint8_t last = 3;
  // The failed Next must have kept the nine bytes it had, or this single byte could not complete
  // the packet.
  reader.Feed(&last, 1);
  ASSERT_TRUE(reader.Next(&packet));
  EXPECT_EQ(packet.back(), 3);
}

TEST(NdcAdapterTest, RequestsItCannotServe) {
  auto bus = std::make_shared<sim::I2cBus>();
  // Only 0x50 has a target, which is what makes the read at 0x51 go unanswered.
  bus->Attach(0x50, std::make_shared<sim::I2cEeprom>());
  sim::NdcAdapter adapter(bus);
  struct Case {
    const char *what;
    Bytes request;
    Bytes reply_head;  // the reply's first bytes from byte 6 on
  };
  // Refusals start with 1 and then a reason. Apart from the length row, the length bytes are
  // right, so the named defect alone is the cause: the short write announces 0x0D and has 13
  // bytes, but carries one data byte where it promises two.
  const Case cases[] = {
      {"short header", {0x26, 0x08, 1, 0, 0, 0, 5, 1}, {1, 6, 0}},
      {"length byte not the length", {0x26, 0x0A, 1, 0, 0, 0, 5, 1, 1}, {1, 1, 0}},
      {"unknown group", {0x26, 0x09, 1, 0, 0, 0, 7, 1, 1}, {1, 2, 0}},
      {"unknown sub-command", {0x26, 0x09, 1, 0, 0, 0, 5, 9, 1}, {1, 3, 0}},
      {"frequency selector 4", {0x26, 0x0A, 1, 0, 0, 0, 5, 2, 1, 4}, {1, 4, 0}},
      {"width 5", {0x26, 0x11, 1, 0, 0, 0, 5, 5, 1, 0x50, 5, 0, 0, 0, 0, 0, 1}, {1, 4, 0}},
      {"read of 246 bytes", {0x26, 0x0C, 1, 0, 0, 0, 5, 5, 1, 0x50, 0, 246}, {1, 4, 0}},
      {"write shorter than its length", {0x26, 0x0D, 1, 0, 0, 0, 5, 4, 1, 0x50, 0, 2, 0xAA}, {1, 1, 0}},
      {"read where nothing answers", {0x26, 0x0C, 1, 0, 0, 0, 5, 5, 1, 0x51, 0, 1}, {0, 0, 0, 1}},
      {"read at the EEPROM", {0x26, 0x0C, 1, 0, 0, 0, 5, 5, 1, 0x50, 0, 1}, {0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Bytes reply = adapter.Answer(c.request);
    ASSERT_EQ(reply[0], 0x40);
    ASSERT_EQ(reply[1], reply.size());
    // The comparison runs to the end of the reply, so a row has to list all bytes from byte 6 on.
    EXPECT_EQ(Bytes(reply.begin() + 6, reply.end()), c.reply_head);
  }
}

}  // namespace
