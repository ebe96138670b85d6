// The register store on the device itself, with payloads built by hand: zeros until a
// SET, the SET's image kept and answered, seeded images, and the device's own rules
// (injected statuses, short payloads, the journal) around it.
#include <gtest/gtest.h>

#include <vector>

#include "sim/device.h"
#include "sim/register_store.h"

namespace {

constexpr uint16_t kReg = 0x9062;

std::vector<uint8_t> CountingBytes(size_t size, uint8_t first) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(first + i);
  return bytes;
}

TEST(RegisterStoreTest, KeepsTheLastSetAndAnswersGets) {
  sim::Device device;
  sim::RegisterStore store(device);
  std::vector<uint8_t> payload = CountingBytes(8, 0x40);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodGet, payload), sim::kRegNotSupported);

  store.Add(kReg, 8);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodGet, payload), sim::kRegOk);
  EXPECT_EQ(payload, std::vector<uint8_t>(8, 0));

  payload = CountingBytes(8, 0x10);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodSet, payload), sim::kRegOk);
  EXPECT_EQ(payload, CountingBytes(8, 0x10));  // a SET answers with what it carried
  payload = CountingBytes(8, 0x20);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodSet, payload), sim::kRegOk);
  EXPECT_EQ(store.Image(kReg), CountingBytes(8, 0x20));
  payload.assign(8, 0xFF);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodGet, payload), sim::kRegOk);
  EXPECT_EQ(payload, CountingBytes(8, 0x20));

  // A longer payload keeps and answers the register's bytes only; a shorter one is refused.
  payload = CountingBytes(12, 0x30);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodSet, payload), sim::kRegOk);
  EXPECT_EQ(store.Image(kReg), CountingBytes(8, 0x30));
  payload = CountingBytes(4, 0x50);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodSet, payload), sim::kRegLengthTooSmall);
  EXPECT_EQ(store.Image(kReg), CountingBytes(8, 0x30));

  // Only GET and SET.
  payload.assign(8, 0);
  EXPECT_EQ(device.AccessRegister(kReg, 3, payload), sim::kRegMethodNotSupported);
  EXPECT_EQ(store.Image(kReg), CountingBytes(8, 0x30));

  const auto journal = device.journal().Registers(kReg);
  ASSERT_EQ(journal.size(), 8u);
  EXPECT_EQ(journal[2].method, sim::kMethodSet);
  EXPECT_EQ(journal[2].length, 8u);
  EXPECT_EQ(journal[5].length, 12u);
  EXPECT_EQ(journal[6].length, 4u);
  EXPECT_FALSE(journal[6].ok);
}

TEST(RegisterStoreTest, SeedsAndInjectedStatuses) {
  sim::Device device;
  sim::RegisterStore store(device);
  store.Seed(kReg, CountingBytes(16, 1));
  EXPECT_TRUE(store.Image(0x9063).empty());

  device.faults().RegisterStatus(kReg, sim::kMethodSet, sim::kRegBadParameter);
  std::vector<uint8_t> payload = CountingBytes(16, 0x80);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodSet, payload), sim::kRegBadParameter);
  EXPECT_EQ(store.Image(kReg), CountingBytes(16, 1));
  payload.assign(16, 0);
  EXPECT_EQ(device.AccessRegister(kReg, sim::kMethodGet, payload), sim::kRegOk);
  EXPECT_EQ(payload, CountingBytes(16, 1));

  // The store's images outlive the store object: the device holds them.
  {
    sim::RegisterStore other(device);
    other.Seed(0x9064, CountingBytes(4, 9));
  }
  payload.assign(4, 0);
  EXPECT_EQ(device.AccessRegister(0x9064, sim::kMethodGet, payload), sim::kRegOk);
  EXPECT_EQ(payload, CountingBytes(4, 9));
}

}  // namespace
