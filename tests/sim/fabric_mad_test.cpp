// The fabric responder's MAD framing: the header it reads, where the MAD firmware's payload
// lies for each class, and the reply header it writes.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "sim/fabric_mad.h"

namespace {

TEST(FabricMad, HeaderFieldsAreReadBigEndian) {
  std::vector<uint8_t> mad(sim::kMadBytes, 0);
  const uint8_t head[32] = {1, 0x81, 1, 0x02, 0x80, 0x05, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8,
                            0xFF, 0x53, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0x11, 0x22, 0x33, 0x44,
                            0x55, 0x66, 0x77, 0x88};
  std::copy(std::begin(head), std::end(head), mad.begin());
  const sim::FabricMadHeader h = sim::DecodeFabricMad(mad.data());
  EXPECT_EQ(h.mgmt_class, 0x81);
  EXPECT_EQ(h.method, 0x02);
  EXPECT_EQ(h.status, 0x8005);
  EXPECT_EQ(h.tid, 0x0102030405060708ull);
  EXPECT_EQ(h.attribute, 0xFF53);
  EXPECT_EQ(h.modifier, 0x0A0B0C0Du);
  EXPECT_EQ(h.key, 0x1122334455667788ull);
}

TEST(FabricMad, PayloadPlaceByClassAndAttribute) {
  struct Case {
    uint8_t mgmt_class;
    uint16_t attribute;
    bool served;
    size_t offset, length;
  } cases[] = {
      {0x01, 0xFF50, true, 64, 64},
      {0x81, 0xFF52, true, 64, 64},
      {0x0A, 0xFF52, true, 32, 224},
      {0x0A, 0x0051, true, 24, 232},
      {0x09, 0x0017, true, 24, 232},
      {0x0F, 0x0050, true, 24, 232},
      {0x04, 0x0017, false, 0, 0},
      {0x10, 0x0017, false, 0, 0},
  };
  for (const Case &c : cases) {
    size_t offset = 0, length = 0;
    EXPECT_EQ(sim::FabricPayloadPlace(c.mgmt_class, c.attribute, &offset, &length), c.served)
        << int(c.mgmt_class);
    if (!c.served) continue;
    EXPECT_EQ(offset, c.offset) << int(c.mgmt_class) << " " << c.attribute;
    EXPECT_EQ(length, c.length) << int(c.mgmt_class) << " " << c.attribute;
  }
}

TEST(FabricMad, ReplyIsGetRespWithStatusAndDirectionOnDirectedRoutes) {
  struct Case {
    uint8_t mgmt_class;
    uint16_t status;
    uint8_t status_hi, status_lo;
  } cases[] = {
      {0x01, 0x0000, 0x00, 0x00},
      {0x01, 0x001C, 0x00, 0x1C},
      {0x0A, 0x0001, 0x00, 0x01},
      {0x81, 0x0000, 0x80, 0x00},
      {0x81, 0x000C, 0x80, 0x0C},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> mad(sim::kMadBytes, 0);
    mad[1] = c.mgmt_class;
    mad[3] = 0x02;
    mad[100] = 0x5A;
    sim::MakeFabricReply(mad.data(), c.status);
    EXPECT_EQ(mad[3], 0x81) << int(c.mgmt_class);
    EXPECT_EQ(mad[4], c.status_hi) << int(c.mgmt_class);
    EXPECT_EQ(mad[5], c.status_lo) << int(c.mgmt_class);
    EXPECT_EQ(mad[1], c.mgmt_class);
    EXPECT_EQ(mad[100], 0x5A);  // the payload stays
  }
}

// The request the responder sends its own node before it ends, and the answer it waits for
// (the fabric may mark the upper half of the transaction id as its own).
TEST(FabricMad, LocalNodeInfoGetAndItsAnswer) {
  std::vector<uint8_t> mad(sim::kMadBytes, 0xEE);
  sim::MakeLocalNodeInfoGet(mad.data(), 0x42524E51);
  const uint8_t head[36] = {1, 0x81, 1, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x52, 0x4E, 0x51, 0x00, 0x11,
                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(std::equal(std::begin(head), std::end(head), mad.begin()));
  EXPECT_EQ(std::count(mad.begin() + 36, mad.end(), 0), static_cast<long>(sim::kMadBytes - 36));

  sim::MakeFabricReply(mad.data(), 0);
  mad[8] = 0x03;  // a mark of the fabric's in the upper half
  EXPECT_TRUE(sim::IsLocalNodeInfoAnswer(sim::DecodeFabricMad(mad.data()), 0x42524E51));
  EXPECT_FALSE(sim::IsLocalNodeInfoAnswer(sim::DecodeFabricMad(mad.data()), 0x42524E52));
  struct Change {
    size_t at;
    uint8_t value;
  } others[] = {{1, 0x01}, {3, 0x01}, {17, 0x12}};  // another class, a request, another attribute
  for (const Change &other : others) {
    std::vector<uint8_t> changed = mad;
    changed[other.at] = other.value;
    EXPECT_FALSE(sim::IsLocalNodeInfoAnswer(sim::DecodeFabricMad(changed.data()), 0x42524E51)) << other.at;
  }
}

}  // namespace
