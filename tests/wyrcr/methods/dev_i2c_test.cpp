// Handles on Linux i2c-dev nodes: every transfer is one combined-transfer request on the
// node, the read a write message of the address bytes and a read message, the write one
// message of address bytes and data; blocks in 32-byte chunks; the bus scan.
#include <errno.h>
#include <string.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/wyrcr/i2c_road_fixture.h"

namespace dev_i2c_test {

using handle_test::Closer;
using sim::I2cDevMessage;
using usb_test::kCr;
using usb_test::kDevI2cNode;

using Requests = std::vector<std::vector<I2cDevMessage>>;

// The node keeps its own list of requests beside the records of the bus and the model. A test
// compares that list to see how a call was split into messages.
class DevI2cTest : public usb_test::I2cRoadTest {
 protected:
  mfile *OpenNode() {
    // The node has to exist before the open, because the open already reads the device id through
    // it.
    node_ = DevI2cNode();
    mfile *h = mopen(kDevI2cNode);
    EXPECT_NE(h, nullptr) << strerror(errno);
    // Drops the traffic of the open's probe, so that the records start with the test's own calls.
    Clear();
    return h;
  }
  void Clear() {
    ClearRecords();
    node_->ClearRequests();
  }
  const Requests &requests() { return node_->requests(); }
  std::shared_ptr<sim::I2cDevNode> node_;
};

TEST_F(DevI2cTest, WordsAreOneCombinedTransferEach) {
  mfile *h = OpenNode();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  EXPECT_EQ(h->access_type, static_cast<uint32_t>(ACCESS_TYPE_DEV_I2C));
  EXPECT_EQ(h->hw_dev_id, HW_ID_KESTREL);  // the probe read it over the node

  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0xF0014, &value), 4);
  EXPECT_EQ(value & 0xFFFF, HW_ID_KESTREL);
  // A message is written as target address, read flag and length. This request therefore writes 4
  // address bytes and then reads 4 data bytes, both at 0x48.
  EXPECT_EQ(requests(), (Requests{{{0x48, false, 4}, {0x48, true, 4}}}));
  // The offset 0xF0014 goes out high byte first, as 00 0F 00 14.
  EXPECT_EQ(bus().WrittenBytes(), (std::vector<uint8_t>{0x00, 0x0F, 0x00, 0x14}));

  // Without address bytes only the read message goes out, from the target's pointer.
  h->i2c_addr_type = 3;
  Clear();
  EXPECT_EQ(mread4(h, 0, &value), 4);
  EXPECT_EQ(requests(), (Requests{{{0x48, true, 4}}}));
  // Back to the form with four address bytes, which the write below expects on the bus.
  h->i2c_addr_type = 1;

  Clear();
  EXPECT_EQ(mwrite4(h, 0xE0000, 0x11223344), 4);
  // The 8 bytes are 4 of address and 4 of data in a single message.
  EXPECT_EQ(requests(), (Requests{{{0x48, false, 8}}}));
  EXPECT_EQ(bus().WrittenBytes(), (std::vector<uint8_t>{0x00, 0x0E, 0x00, 0x00, 0x11, 0x22, 0x33, 0x44}));
  EXPECT_EQ(model().Peek(kCr, 0xE0000), 0x11223344u);

  // A failing request gives its own result and errno.
  node_->FailNext(EREMOTEIO);
  errno = 0;
  EXPECT_EQ(mread4(h, 0xE0000, &value), -1);
  EXPECT_EQ(errno, EREMOTEIO);
  // A second, different error number shows that errno is handed through from the request and is
  // not one fixed value.
  node_->FailNext(ETIMEDOUT);
  EXPECT_EQ(mwrite4(h, 0xE0000, 1), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  // The target is taken from the handle at the time of the call, so changing the field redirects
  // the next transfer.
  h->i2c_secondary = 0x49;  // nobody there
  EXPECT_EQ(mread4(h, 0xE0000, &value), -1);
  EXPECT_EQ(errno, ENXIO);
}

TEST_F(DevI2cTest, BlocksMoveIn32ByteChunksAndKeepTheCallersBuffer) {
  mfile *h = OpenNode();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  ExpectBlockReadOfSeededWords(h, 25);
  std::vector<uint16_t> read_lengths;
  // The last message of each request is the one that reads data; the message before it carries the
  // address bytes.
  for (const auto &r : requests()) read_lengths.push_back(r.back().length);
  EXPECT_THAT(read_lengths, testing::ElementsAre(32, 32, 32, 4));
  Clear();
  ExpectBlockWriteKeepingTheBuffer(h, 25);
  // 25 words are 100 bytes, that is three chunks of 32 and one of 4. Each write message adds 4
  // address bytes, which makes 36, 36, 36 and 8.
  EXPECT_EQ(requests(), (Requests{{{0x48, false, 36}}, {{0x48, false, 36}}, {{0x48, false, 36}}, {{0x48, false, 8}}}));

  // The PXUC window brackets Linux I2C transfers of the Vantor chip too.
  h->hw_dev_id = HW_ID_VANTOR_CHIP;
  Clear();
  uint32_t buffer[2] = {};
  EXPECT_EQ(mread4_block(h, 0x1800000, buffer, 8), 8);
  auto words_seen = Words();
  // Two writes open the window, two reads fetch the 8 bytes and two writes close it. The first and
  // last of the six are compared below.
  ASSERT_EQ(words_seen.size(), 6u);
  EXPECT_EQ(words_seen.front(), (Word{true, 0x3098410, 0}));
  EXPECT_EQ(words_seen.back(), (Word{true, 0x3098414, 0x3FFFFF}));
}

TEST_F(DevI2cTest, I2cBlocks) {
  auto eeprom = std::make_shared<sim::I2cEeprom>();
  bus().Attach(0x50, eeprom);
  mfile *h = OpenNode();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  uint8_t data[64];
  for (int i = 0; i < 64; ++i) data[i] = static_cast<uint8_t>(i * 3);
  EXPECT_EQ(mwrite_i2cblock(h, 0x50, 1, 0x80, data, 64), 64);
  // One address byte and 64 data bytes travel in one message. I2C blocks are not cut into the
  // 32-byte chunks of the word blocks.
  EXPECT_EQ(requests(), (Requests{{{0x50, false, 65}}}));
  EXPECT_EQ(eeprom->bytes()[0x80 + 63], data[63]);
  uint8_t back[64] = {};
  Clear();
  EXPECT_EQ(mread_i2cblock(h, 0x50, 1, 0x80, back, 64), 64);
  EXPECT_EQ(requests(), (Requests{{{0x50, false, 1}, {0x50, true, 64}}}));
  EXPECT_EQ(memcmp(back, data, 64), 0);
  errno = 0;
  EXPECT_EQ(mread_i2cblock(h, 0x51, 1, 0, back, 4), -1);
  EXPECT_EQ(errno, ENXIO);
}

TEST_F(DevI2cTest, ScanReadsMemoryRangesAndWritesNothingElsewhere) {
  bus().Attach(0x50, std::make_shared<sim::I2cEeprom>());
  bus().Attach(0x33, std::make_shared<sim::I2cEeprom>());
  mfile *h = OpenNode();
  ASSERT_NE(h, nullptr);
  Closer closer{h};
  ExpectScanFinds(h, {0x33, 0x48, 0x50});
  ASSERT_EQ(requests().size(), 128u);
  for (int a = 0; a < 128; ++a) {
    // Addresses in these two ranges are tried with a one-byte read and the others with a write of
    // length zero. That is why the bus sees no written bytes although write messages go out.
    bool memory = (a >= 0x30 && a <= 0x37) || (a >= 0x50 && a <= 0x5F);
    EXPECT_EQ(requests()[a], (std::vector<I2cDevMessage>{{static_cast<uint16_t>(a), memory, memory ? uint16_t{1} : uint16_t{0}}}))
        << a;
  }
  EXPECT_TRUE(bus().WrittenBytes().empty());
}

TEST_F(DevI2cTest, FailingOpenLeavesNoDescriptor) {
  bus().Detach(0x48);
  // The node is there but nothing answers behind it, so the open gets as far as the probe and
  // fails there. It is installed before the descriptors are counted.
  DevI2cNode();
  int before = handle_test::OpenDescriptors();
  errno = 0;
  EXPECT_EQ(mopen(kDevI2cNode), nullptr);
  EXPECT_EQ(errno, ENXIO);
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
}

}  // namespace dev_i2c_test
