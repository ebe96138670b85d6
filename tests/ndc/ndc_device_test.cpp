// The NDC adapter's commands: the request bytes on the wire, what each reply gives the
// caller, the replies it refuses and the transfers it refuses before sending anything.
#include <string.h>

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ndc/ndc_fixture.h"
#include "tests/wyrcr/handle_fixture.h"

namespace ndc_test {
namespace {

using kiv_core::NDCDevice;
using sim::NdcAdapter;

// Builds a step whose scripted bytes are sent instead of the adapter's own answer. The other
// fields keep their defaults, so the reply leaves at once and in one piece.
Step Replying(const Bytes &reply) {
  Step step;
  step.reply = reply;
  return step;
}

// Runs each command twice, with the bus variable unset and then set, and compares the one request
// it sends byte for byte with the table. Only the request matters here, not what the command
// returns.
TEST_F(NdcTest, RequestsOnTheWire) {
  struct Case {
    const char *what;
    std::function<void(NDCDevice &)> call;
    Bytes request;  // with bus 1
    // False where byte 8 is no bus number: the binary mode request carries 1 there whatever the
    // variable says.
    bool bus_follows_environment;
  };
  unsigned data[2] = {};
  // Byte 1 is the length of the whole packet: the read with two offset bytes has 9 bytes up to the
  // bus number, then address, width, two offset bytes and the read length, 14 or 0x0E in all.
  // Offsets go low byte first, so 0x1234 becomes 0x34, 0x12. The frequency code is translated on
  // the way: code 2 is sent as 3.
  const Case cases[] = {
      {"read with two offset bytes",
       [&](NDCDevice &d) {
         d.SetI2CSlaveAddress(0x48);
         d.SetI2CAddressWidth(2);
         d.Read(0x1234, 4, data);
       },
       {0x26, 0x0E, 0x01, 0x00, 0x00, 0x00, 0x05, 0x05, 0x01, 0x48, 0x02, 0x34, 0x12, 0x04},
       true},
      {"write with one offset byte",
       [&](NDCDevice &d) {
         d.SetI2CSlaveAddress(0x50);
         d.SetI2CAddressWidth(1);
         unsigned char bytes[4] = {0xAA, 0xBB};
         memcpy(data, bytes, 4);
         d.Write(0x10, 2, data);
       },
       {0x26, 0x0F, 0x01, 0x00, 0x00, 0x00, 0x05, 0x04, 0x01, 0x50, 0x01, 0x10, 0x02, 0xAA, 0xBB},
       true},
      {"read without offset bytes",
       [&](NDCDevice &d) {
         d.SetI2CSlaveAddress(0x50);
         d.SetI2CAddressWidth(0);
         // With a width of 0 the offset is left out of the packet altogether, so 0x1234 appears
         // nowhere in the expected bytes.
         d.Read(0x1234, 4, data);
       },
       {0x26, 0x0C, 0x01, 0x00, 0x00, 0x00, 0x05, 0x05, 0x01, 0x50, 0x00, 0x04},
       true},
      {"get frequency", [](NDCDevice &d) { d.GetI2CFrequency(); }, {0x26, 0x09, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x01}, true},
      {"set frequency 1 MHz", [](NDCDevice &d) { d.SetI2CFrequency(2); }, {0x26, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x05, 0x02, 0x01, 0x03}, true},
      {"scan", [](NDCDevice &d) {
         unsigned char map[128];
         d.ScanI2CSecondary(map);
       },
       {0x26, 0x09, 0x01, 0x00, 0x00, 0x00, 0x05, 0x03, 0x01},
       true},
      {"enable binary mode", [](NDCDevice &d) { d.EnableBinaryMode(); }, {0x26, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x01}, false},
  };
  FakeNdc &adapter = Adapter();
  // Set to any value, even one that reads as false, the variable moves the bus to 3.
  for (const char *bus_variable : {static_cast<const char *>(nullptr), "0"}) {
    if (bus_variable)
      setenv("NDC_DEBUG_I2C_BUS", bus_variable, 1);
    else
      unsetenv("NDC_DEBUG_I2C_BUS");
    // A new object for each pass, built after the variable has its value for that pass.
    NDCDevice &device = Device();
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (bus_variable ? ", bus variable set" : ""));
      size_t before = adapter.Requests().size();
      // A failure is tolerated, since the request has gone out by then: the fixture attaches only
      // an EEPROM at 0x50, so nothing answers the first case's read from 0x48.
      Failure([&] { c.call(device); });
      // One command must send exactly one request. The assertion stops the test here because the
      // comparison below would otherwise look at an earlier case's request.
      ASSERT_EQ(adapter.Requests().size(), before + 1);
      Bytes expected = c.request;
      if (bus_variable && c.bus_follows_environment) expected[8] = 3;
      EXPECT_EQ(adapter.Requests().back(), expected);
    }
  }
  kiv_core::sNDCHeaderTransaction transaction;
  device_->SetHeaderTransaction(0x26, 14, 14, 5, 5, transaction);
  EXPECT_EQ(transaction.expected_response_length, 14);
}

// Writes and reads the simulated EEPROM through the adapter, first with three bytes and then with
// the largest transfers that a packet of 255 bytes can hold.
TEST_F(NdcTest, TransfersReachTheBus) {
  Adapter();
  NDCDevice &device = Device();
  device.SetI2CSlaveAddress(0x50);
  device.SetI2CAddressWidth(1);
  unsigned data[64] = {};
  memcpy(data, "\xAA\xBB\xCC", 3);
  EXPECT_EQ(device.Write(0x10, 3, data), 0);
  EXPECT_EQ(eeprom_->bytes()[0x10], 0xAA);
  EXPECT_EQ(eeprom_->bytes()[0x12], 0xCC);
  unsigned back[64];
  memset(back, 0x5A, sizeof back);
  EXPECT_EQ(device.Read(0x10, 3, back), 0);
  EXPECT_EQ(memcmp(back, "\xAA\xBB\xCC\x5A", 4), 0);  // exactly three bytes written

  // The largest transfers that fit one packet.
  for (int i = 0; i < 256; ++i) eeprom_->bytes()[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  // The reply has 9 header bytes, a status byte and the data: 9 + 1 + 245 = 255. Each EEPROM byte
  // holds its own offset, so finding 244 at index 244 shows that the last byte landed in its
  // place.
  EXPECT_EQ(device.Read(0, 245, back), 0);
  EXPECT_EQ(reinterpret_cast<unsigned char *>(back)[244], 244);
  // With one offset byte a write spends 9 header bytes plus address, width, offset and length, 13
  // in all, and 13 + 242 = 255.
  EXPECT_EQ(device.Write(0, 242, back), 0);
  EXPECT_EQ(fake_->Requests().back().size(), 255u);
}

TEST_F(NdcTest, TransfersThatDoNotFitAreRefusedUnsent) {
  struct Case {
    bool write;
    unsigned width, length;
  };
  // The limit falls on the reply for reads and on the request for writes. A read of 246 needs 9 +
  // 1 + 246 = 256 bytes; a write of 244 without offset bytes needs 12 + 244 = 256, and one of 242
  // with two offset bytes 14 + 242 = 256. The last two cases move a single byte and would fit, so
  // it is their widths of 5 and 8 that are refused.
  const Case cases[] = {{false, 0, 246}, {false, 1, 1000}, {true, 0, 244}, {true, 2, 242}, {false, 5, 1}, {true, 8, 1}};
  Adapter();
  NDCDevice &device = Device();
  device.SetI2CSlaveAddress(0x50);
  // 300 words are 1200 bytes, so even the length of 1000 stays within the buffer.
  unsigned data[300] = {};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.write) + " " + std::to_string(c.width) + " " + std::to_string(c.length));
    device.SetI2CAddressWidth(c.width);
    EXPECT_NE(Failure([&] { c.write ? device.Write(0, c.length, data) : device.Read(0, c.length, data); }), "");
  }
  // Checked once after the loop: neither building the object nor any of the refused transfers may
  // have sent a request.
  EXPECT_TRUE(fake_->Requests().empty());
}

TEST_F(NdcTest, I2cErrorLeavesTheCallersBuffer) {
  Adapter();
  NDCDevice &device = Device();
  device.SetI2CSlaveAddress(0x51);  // nothing answers there
  device.SetI2CAddressWidth(1);
  unsigned data[2];
  memset(data, 0x5A, sizeof data);
  EXPECT_EQ(Failure([&] { device.Read(0, 4, data); }), "I2C error\n");
  EXPECT_EQ(data[0], 0x5A5A5A5Au);
  EXPECT_EQ(Failure([&] { device.Write(0, 4, data); }), "I2C error\n");
  // A reply that says success but is too short for the data asked for is refused too.
  fake_->Script({Replying(NdcAdapter::Reply({0, 1, 2}))});
  device.SetI2CSlaveAddress(0x50);
  EXPECT_NE(Failure([&] { device.Read(0, 4, data); }), "");
  EXPECT_EQ(data[0], 0x5A5A5A5Au);
}

// Every command expects a reply of its own length (the header, then a status byte, the data
// read, the frequency or the scan map); one shorter or longer answers some other request.
TEST_F(NdcTest, RepliesOfAnotherLengthAreRefused) {
  setenv("NDC_TRANSACTION_TIMEOUT", "50000", 1);  // the quiet wait after each refusal
  Adapter();
  NDCDevice &device = Device();
  device.SetI2CSlaveAddress(0x50);
  unsigned char map[128];
  memset(map, 7, sizeof map);
  unsigned data[2] = {0x5A5A5A5A, 0x5A5A5A5A};
  struct Case {
    const char *what;
    std::function<void()> call;
    Bytes reply;
  };
  // The expected data after the header differs by command: one status byte for a write, status
  // plus four bytes for the read, two bytes for the frequency and 16 for the scan map, the last
  // two without a status. A single byte is therefore whole for a write but short for setting the
  // frequency.
  const Case cases[] = {
      {"write, short", [&] { device.Write(0, 1, data); }, NdcAdapter::Reply({})},
      {"write, long", [&] { device.Write(0, 1, data); }, NdcAdapter::Reply({0, 0})},
      {"read of 4, short", [&] { device.Read(0, 4, data); }, NdcAdapter::Reply({0, 1, 2})},
      {"read of 4, long", [&] { device.Read(0, 4, data); }, NdcAdapter::Reply({0, 1, 2, 3, 4, 5})},
      {"read of 4, status alone but success", [&] { device.Read(0, 4, data); }, NdcAdapter::Reply({0})},
      {"get frequency, short", [&] { device.GetI2CFrequency(); }, NdcAdapter::Reply({0x90})},
      {"get frequency, long", [&] { device.GetI2CFrequency(); }, NdcAdapter::Reply({0x90, 0x01, 0})},
      {"set frequency, short", [&] { device.SetI2CFrequency(0); }, NdcAdapter::Reply({0})},
      {"scan, short", [&] { device.ScanI2CSecondary(map); }, NdcAdapter::Reply(Bytes(15, 0xFF))},
      {"scan, long", [&] { device.ScanI2CSecondary(map); }, NdcAdapter::Reply(Bytes(17, 0xFF))},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fake_->Script({Replying(c.reply)});
    EXPECT_EQ(Failure(c.call), "Unexpected response length\n");
  }
  // The refused scan replies were full of 0xFF and the refused reads carried data, so these values
  // would have changed if a reply were copied out before its length was checked.
  EXPECT_EQ(map[0], 7);
  EXPECT_EQ(data[0], 0x5A5A5A5Au);
  // The replies of the right length go through.
  EXPECT_EQ(device.Read(0, 4, data), 0);
  EXPECT_EQ(device.GetI2CFrequency(), 1u);
}

// The reply carries one bit per address, 16 bytes for 128 addresses, and the scan spreads them
// into one byte of 0 or 1 per address.
TEST_F(NdcTest, ScanUnpacksTheBitMap) {
  Adapter();
  NDCDevice &device = Device();
  unsigned char map[128];
  Bytes bits(16, 0);
  bits[0] = 0x01;
  // Bit 0 of byte 9 stands for address 9 * 8 + 0 = 72, which is 0x48.
  bits[9] = 0x01;  // reply byte 18
  fake_->Script({Replying(NdcAdapter::Reply(bits))});
  // The fill of 7 is neither 0 nor 1, so an entry that the scan leaves unwritten fails the
  // comparison.
  memset(map, 7, sizeof map);
  EXPECT_EQ(device.ScanI2CSecondary(map), 0);
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], a == 0 || a == 0x48 ? 1 : 0) << a;
  // The simulated bus has its EEPROM at 0x50.
  memset(map, 7, sizeof map);
  EXPECT_EQ(device.ScanI2CSecondary(map), 0);
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], a == 0x50 ? 1 : 0) << a;
}

TEST_F(NdcTest, FrequencyCodes) {
  Adapter();
  NDCDevice &device = Device();
  struct Case {
    uint8_t low, high;
    unsigned code;
  };
  // The reply gives the frequency in kHz, low byte first: 0x90, 0x01 is 0x0190 = 400 for code 0,
  // 0x64 is 100 for code 1 and 0xE8, 0x03 is 1000 for code 2. A value outside these, such as the 0
  // below, raises an error.
  const Case cases[] = {{0x90, 0x01, 0}, {0x64, 0x00, 1}, {0xE8, 0x03, 2}};
  for (const Case &c : cases) {
    fake_->Script({Replying(NdcAdapter::Reply({c.low, c.high}))});
    EXPECT_EQ(device.GetI2CFrequency(), c.code);
  }
  fake_->Script({Replying(NdcAdapter::Reply({0x00, 0x00}))});
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "Invalid I2C frequency ID\n");
  // Set and read back through the adapter.
  for (unsigned code : {2u, 0u, 1u}) {
    EXPECT_EQ(device.SetI2CFrequency(code), 0);
    EXPECT_EQ(device.GetI2CFrequency(), code);
  }
  // Code 3 must be refused before a request is built, hence the unchanged count.
  size_t sent = fake_->Requests().size();
  EXPECT_EQ(Failure([&] { device.SetI2CFrequency(3); }), "Invalid i2c frequency: 3\n");
  EXPECT_EQ(fake_->Requests().size(), sent);
}

TEST_F(NdcTest, ErrorRepliesAndFramingFaults) {
  setenv("NDC_TRANSACTION_TIMEOUT", "5000000", 1);  // long: none of these may wait for it
  Adapter();
  NDCDevice &device = Device();
  // Keeps the adapter's real answer and overwrites only its length byte. The values 0 and 1 are
  // refused from that byte alone, without waiting for more data.
  auto length_byte = [](uint8_t value) {
    Step step;
    step.edit = [value](Bytes &reply) { reply[1] = value; };
    return step;
  };
  Step wrong_indicator;
  // 0x26 opens requests, while replies start with another byte, so a packet with it is not
  // accepted as an answer.
  wrong_indicator.edit = [](Bytes &reply) { reply[0] = 0x26; };
  struct Case {
    Step step;
    std::string message;
  };
  const Case cases[] = {
      {Replying(NdcAdapter::ErrorReply(1)),
       "The packet length of the sent binary packet is in-valid (either too big or too small).\n"},
      {Replying(NdcAdapter::ErrorReply(2)),
       "The Command Code sent, is in-valid (either not implemented or not defined).\n"},
      {Replying(NdcAdapter::ErrorReply(3)),
       "The Sub-Command Code sent, is in-valid (either not implemented or not defined).\n"},
      {Replying(NdcAdapter::ErrorReply(4)), "One of the parameters sent in the binary packet is invalid.\n"},
      {Replying(NdcAdapter::ErrorReply(5)),
       "The binary packet was not provided in its entirety in the allotted amount of time. (Allotted time is "
       "within 100ms)\n"},
      {Replying(NdcAdapter::ErrorReply(6)),
       "The binary header is less than the minimum required length (of 8 characters)\n"},
      {Replying(NdcAdapter::ErrorReply(9)), "Invalid error type\n"},
      {wrong_indicator, "Unexpected binary indicator\n"},
      {length_byte(0), "Invalid data length to read\n"},
      {length_byte(1), "Invalid data length to read\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.message);
    fake_->Script({c.step});
    // At most the quiet span after the previous refusal (a second) passes, never the time-out.
    const uint64_t start = plat_test::VirtualNow();
    EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), c.message);
    EXPECT_LE(plat_test::VirtualNow() - start, 1000000u);
  }
  // The object stays usable: the rest of a refused reply is not taken for the next one.
  EXPECT_EQ(device.GetI2CFrequency(), 1u);
}

TEST_F(NdcTest, ReplyWithoutDataNeverCompletes) {
  setenv("NDC_TRANSACTION_TIMEOUT", "100000", 1);
  Adapter();
  NDCDevice &device = Device();
  // A length of 2 passes the check that refuses 0 and 1, so the read goes on to wait for bytes
  // that never come and ends only with the time-out.
  fake_->Script({Replying({0x40, 0x02})});
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "Failed to read all the response packet\n");
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>{100000});  // the time-out waited in one piece
}

// Covers calls that have no request of their own: they either throw and leave the caller's
// variables alone or, for the version, read what is already waiting in the node.
TEST_F(NdcTest, OperationsWithoutACommand) {
  setenv("NDC_TRANSACTION_TIMEOUT", "100000", 1);
  FakeNdc &adapter = Adapter();
  NDCDevice &device = Device();
  unsigned serial = 77, data = 0;
  int status = 33;
  EXPECT_EQ(Failure([&] { device.GetSerialNumber(serial); }), "Get serial number is unsupported for NDC device.\n");
  EXPECT_EQ(serial, 77u);
  for (bool send : {true, false}) {
    EXPECT_EQ(Failure([&] {
                send ? device.AccessRegisterSend(&data, 4, 0x9014, status)
                     : device.AccessRegisterGet(&data, 4, 0x9014, status);
              }),
              "AccessRegister is not implemented for JTAG Device!\n");
  }
  EXPECT_EQ(status, 33);
  // The version query sends nothing and takes what the node holds.
  unsigned major = 5, minor = 6;
  // Nothing is queued yet, so the query runs into the time-out of 100000 microseconds and must not
  // touch either number.
  EXPECT_EQ(Failure([&] { device.GetFWVersion(major, minor); }), "Failed to read all the response packet\n");
  EXPECT_EQ(major, 5u);
  EXPECT_EQ(minor, 6u);
  // A reply with a header and no data is enough for the version query, which then reports 0 and 0.
  adapter.Queue(NdcAdapter::Reply({}));
  EXPECT_EQ(device.GetFWVersion(major, minor), 0);
  EXPECT_EQ(major, 0u);
  EXPECT_EQ(minor, 0u);
  EXPECT_TRUE(adapter.Requests().empty());
}

TEST_F(NdcTest, NodeIsHeldForTheObjectsLife) {
  const int before = handle_test::OpenDescriptors();
  // No adapter has been started, so there is no node to open. The constructor throws, and the
  // descriptor count shows that the failed attempt leaves nothing open.
  EXPECT_EQ(Failure([&] { Device(); }), "Failed to open WYRUSB device\n");
  EXPECT_EQ(handle_test::OpenDescriptors(), before);
  Adapter();
  // Counted again once the adapter is running, so that descriptors the fake itself may hold are
  // not charged to the device object.
  const int with_adapter = handle_test::OpenDescriptors();
  Device();
  EXPECT_EQ(handle_test::OpenDescriptors(), with_adapter + 1);
  // Destroying the object is what closes the node; the count must drop back by one without any
  // explicit close.
  device_.reset();
  EXPECT_EQ(handle_test::OpenDescriptors(), with_adapter);
}

}  // namespace
}  // namespace ndc_test
