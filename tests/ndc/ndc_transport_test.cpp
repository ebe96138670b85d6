// The NDC exchange: the time-out (its variable, its clock, a node whose reads block), a
// reply assembled from pieces, reads that return nothing, a reply that comes too late for
// its request, the quiet span after a failure, the loss of the adapter, and the packet
// dumps in the log. Time is the seam's virtual clock: every instant below is exact.
#include <string.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <deque>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ndc/ndc_fixture.h"

namespace ndc_test {
namespace {

using kiv_core::NDCDevice;
using sim::NdcAdapter;
using testing::HasSubstr;

// The log lines of one kind ("Retry number: ...") in captured output, from the kind's text on.
std::vector<std::string> LinesWith(const std::string &out, const std::string &kind) {
  std::vector<std::string> lines;
  size_t at = 0;
  while ((at = out.find(kind, at)) != std::string::npos) {
    size_t end = out.find('\n', at);
    lines.push_back(out.substr(at, end - at));
    at = end;
  }
  return lines;
}

TEST_F(NdcTest, TimeOutFromTheEnvironment) {
  struct Case {
    const char *value;  // null: unset
    unsigned timeout;
  };
  const Case cases[] = {{nullptr, 250000}, {"0x10", 16}, {"010", 8}, {"  25us", 25}, {"", 0}, {"none", 0}, {"4294967297", 1}};
  Adapter();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "unset");
    if (c.value)
      setenv("NDC_TRANSACTION_TIMEOUT", c.value, 1);
    else
      unsetenv("NDC_TRANSACTION_TIMEOUT");
    EXPECT_EQ(Device().GetTransactionTimeout(), c.timeout);
  }
  // A time-out of 0 fails every exchange right after its request went out.
  setenv("NDC_TRANSACTION_TIMEOUT", "", 1);
  NDCDevice &device = Device();
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "Failed to read all the response packet\n");
  EXPECT_EQ(fake_->Requests().size(), 2u);
}

TEST_F(NdcTest, ReplyInPiecesIsAssembled) {
  for (int i = 0; i < 256; ++i) eeprom_->bytes()[static_cast<size_t>(i)] = static_cast<uint8_t>(i ^ 0x5C);
  setenv("NDC_TRANSACTION_TIMEOUT", kGenerousTimeout, 1);
  for (Line line : {Line::kPty, Line::kBlockingPty, Line::kVirtual}) {
    SCOPED_TRACE(static_cast<int>(line));
    Adapter(line);
    NDCDevice &device = Device();
    device.SetI2CSlaveAddress(0x50);
    device.SetI2CAddressWidth(1);
    Step pieces;
    pieces.pieces = {1, 1, 20};  // then the last 11: a reply of 33 bytes
    pieces.gap_ms = 30;
    fake_->Script({pieces});
    unsigned char data[24] = {};
    EXPECT_EQ(device.Read(0x40, 23, reinterpret_cast<unsigned *>(data)), 0);
    for (int i = 0; i < 23; ++i) ASSERT_EQ(data[i], (0x40 + i) ^ 0x5C) << i;
    device_.reset();
    fake_.reset();
  }
}

// A node whose reads return what the script says, a piece or nothing, one item per read,
// and which records how many bytes each read asked for.
class ScriptedNode : public plat_test::DeviceHook {
 public:
  explicit ScriptedNode(std::deque<Bytes> reads) : reads_(std::move(reads)) {}
  int Open(int) override { return 0; }
  ssize_t Write(const void *, size_t count) override { return static_cast<ssize_t>(count); }
  // A serial line: its settings can be read.
  int Ioctl(unsigned long request, void *) override { return request == TCGETS ? 0 : -1; }
  ssize_t Read(void *buf, size_t count) override {
    asked.push_back(count);
    if (reads_.empty()) return 0;
    Bytes item = reads_.front();
    reads_.pop_front();
    size_t n = std::min(count, item.size());
    if (n) memcpy(buf, item.data(), n);
    if (n < item.size()) reads_.push_front(Bytes(item.begin() + static_cast<long>(n), item.end()));
    return static_cast<ssize_t>(n);
  }

  std::vector<size_t> asked;

 private:
  std::deque<Bytes> reads_;
};

// The indicator and the length byte are read one at a time, the rest in reads of at most
// 60 bytes, however much the node holds.
TEST_F(NdcTest, ReplyIsReadInPiecesOfAtMost60Bytes) {
  Bytes reply = NdcAdapter::Reply(Bytes(246, 0));  // 255 bytes: a read of 245
  reply[12] = 0xC3;
  // The node is empty when the request goes out, then holds the whole reply.
  auto node = std::make_shared<ScriptedNode>(std::deque<Bytes>{{}, reply});
  plat_test::AddHook(kNode, node);
  NDCDevice &device = Device();
  device.SetI2CSlaveAddress(0x50);
  unsigned char data[248] = {};
  EXPECT_EQ(device.Read(0, 245, reinterpret_cast<unsigned *>(data)), 0);
  EXPECT_EQ(data[2], 0xC3);
  ASSERT_FALSE(node->asked.empty());
  EXPECT_EQ(std::vector<size_t>(node->asked.begin() + 1, node->asked.end()),
            (std::vector<size_t>{1, 1, 60, 60, 60, 60, 13}));
}

TEST_F(NdcTest, ReadsThatReturnNothingAreRetried) {
  Bytes reply = NdcAdapter::Reply(Bytes(24, 0));  // 33 bytes
  reply[10] = 0xC3;
  auto part = [&](size_t from, size_t count) {
    return Bytes(reply.begin() + static_cast<long>(from), reply.begin() + static_cast<long>(from + count));
  };
  // The first read finds the node empty before the request goes out.
  plat_test::AddHook(kNode, std::make_shared<ScriptedNode>(std::deque<Bytes>{
                                {}, part(0, 1), {}, part(1, 1), {}, part(2, 20), {}, {}, part(22, 11)}));
  setenv("KIV_PRINT_LOG", "0", 1);
  setenv("NDC_TRANSACTION_TIMEOUT", "5000000", 1);
  testing::internal::CaptureStdout();
  NDCDevice &device = Device();
  unsigned char data[24] = {};
  device.SetI2CSlaveAddress(0x50);
  int rc = device.Read(0, 23, reinterpret_cast<unsigned *>(data));
  device_.reset();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(data[0], 0xC3);
  EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(4, 1000));  // a pause of 1 ms before each retry
  const char *tail = ". The number of bytes read is: 0. Data length to read: ";
  EXPECT_EQ(LinesWith(out, "Retry number: "),
            (std::vector<std::string>{std::string("Retry number: 0") + tail + "1. Response buffer offset: 1",
                                      std::string("Retry number: 0") + tail + "31. Response buffer offset: 2",
                                      std::string("Retry number: 0") + tail + "11. Response buffer offset: 22",
                                      std::string("Retry number: 1") + tail + "11. Response buffer offset: 22"}));
}

// On a real node whose reads block, the exchange waits for input before it reads, and a
// time-out of more than a second is waited in one piece. The seam waits for no real time:
// the silent node's wait ends at once and the virtual clock takes its whole length.
TEST_F(NdcTest, TimeOutOfMoreThanASecondOnABlockingNode) {
  setenv("NDC_TRANSACTION_TIMEOUT", "1500000", 1);
  plat_test::SetRealWaitCap(0);
  Adapter(Line::kBlockingPty);
  NDCDevice &device = Device();
  Step silent;
  silent.silent = true;
  fake_->Script({silent});
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "Failed to read all the response packet\n");
  EXPECT_EQ(plat_test::VirtualNow(), 1500000u);
  ASSERT_FALSE(plat_test::Sleeps().empty());
  EXPECT_EQ(plat_test::Sleeps().back(), 1500000u);
}

// A reply that comes after its exchange timed out is not taken for the next request's,
// even when that request follows at once: the late bytes are cleared first, and the next
// request goes out once the node has been quiet for the quiet span (100 ms for a time-out
// of 50 ms) after the last of them, and gets its own reply.
TEST_F(NdcTest, LateReplyIsNotTakenForTheNextRequest) {
  setenv("NDC_TRANSACTION_TIMEOUT", "50000", 1);
  for (int i = 0; i < 256; ++i) eeprom_->bytes()[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  struct Case {
    const char *what;
    Step late;
    uint64_t last_byte_us;  // after the request
  };
  Step whole;
  whole.delay_ms = 60;
  Step cut;  // the indicator before the time-out, the rest after it
  cut.delay_ms = 40;
  cut.pieces = {1};
  cut.gap_ms = 20;
  Step trickle;  // the last piece 10 ms before the quiet span would end
  trickle.delay_ms = 55;
  trickle.pieces = {1, 1, 1};
  trickle.gap_ms = 90;
  const Case cases[] = {{"10 ms late", whole, 60000}, {"cut by the time-out", cut, 60000}, {"trickling in", trickle, 325000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Adapter();
    NDCDevice &device = Device();
    device.SetI2CSlaveAddress(0x50);
    device.SetI2CAddressWidth(1);
    fake_->Script({c.late});
    unsigned char data[4] = {};
    EXPECT_EQ(Failure([&] { device.Read(0x10, 4, reinterpret_cast<unsigned *>(data)); }),
              "Failed to read all the response packet\n");
    memset(data, 0, sizeof data);
    EXPECT_EQ(Failure([&] { device.Read(0x90, 4, reinterpret_cast<unsigned *>(data)); }), "");
    EXPECT_EQ(Bytes(data, data + 4), (Bytes{0x90, 0x91, 0x92, 0x93}));
    const std::vector<uint64_t> at = fake_->Arrivals();
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], c.last_byte_us + 100000);
    EXPECT_FALSE(device.IsLost());
    device_.reset();
  }
}

// A reply that misses the time-out is told once in the run, whatever the environment: the
// time-out it missed and the variable that sets it. Later exchanges that miss it, on this
// object or on the next one the command opens, add nothing; one in time says nothing.
TEST_F(NdcTest, AMissedTimeOutIsSaidOnceWithTheTimeOutAndItsVariable) {
  plat_test::ResetCaches();
  setenv("NDC_TRANSACTION_TIMEOUT", "50000", 1);
  Adapter();
  Step late;
  late.delay_ms = 60;
  Step silent;
  silent.silent = true;
  const std::string timed_out = "Failed to read all the response packet\n";
  testing::internal::CaptureStderr();
  NDCDevice &device = Device();
  EXPECT_EQ(device.GetI2CFrequency(), 1u);
  fake_->Script({late, silent});
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), timed_out);
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), timed_out);
  NDCDevice &next = Device();
  fake_->Script({silent});
  EXPECT_EQ(Failure([&] { next.GetI2CFrequency(); }), timed_out);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-E- The NDC adapter did not reply within the transaction time-out of 50000 microseconds "
            "(NDC_TRANSACTION_TIMEOUT sets it)\n");
  EXPECT_EQ(fake_->Requests().size(), 4u);
}

// After a failed exchange the next request waits until the node has been quiet for twice
// the time-out, at least 50 ms and at most a second; a node that keeps sending bytes for
// eight such spans fails the next exchange unsent.
TEST_F(NdcTest, QuietSpanAfterAFailure) {
  struct Case {
    const char *timeout;
    uint64_t quiet_us;
  };
  const Case cases[] = {{"10000", 50000}, {"200000", 400000}, {"5000000", 1000000}};
  Step silent;
  silent.silent = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.timeout);
    setenv("NDC_TRANSACTION_TIMEOUT", c.timeout, 1);
    Adapter();
    NDCDevice &device = Device();
    fake_->Script({silent});
    EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "Failed to read all the response packet\n");
    EXPECT_EQ(device.GetI2CFrequency(), 1u);
    const std::vector<uint64_t> at = fake_->Arrivals();
    ASSERT_EQ(at.size(), 2u);
    EXPECT_EQ(at[1] - at[0], strtoull(c.timeout, nullptr, 10) + c.quiet_us);
    device_.reset();
  }
  // A byte every 40 ms from the failure on, with a quiet span of 50 ms.
  setenv("NDC_TRANSACTION_TIMEOUT", "10000", 1);
  Adapter();
  NDCDevice &device = Device();
  fake_->Script({silent});
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "Failed to read all the response packet\n");
  for (uint64_t i = 1; i <= 30; ++i) fake_->Queue(Bytes{0x55}, i * 40000);
  const uint64_t failed_at = plat_test::VirtualNow();
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "The device keeps sending bytes that answer no request\n");
  EXPECT_EQ(plat_test::VirtualNow() - failed_at, 8 * 50000u);
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

// An adapter that goes away is lost at once: its node hangs up, while an exchange waits for
// its reply or before the next one, the exchange fails with the loss at the hang-up's
// instant (no time-out waited), and every later one fails at once without a request.
TEST_F(NdcTest, NodeThatHangsUpLosesTheAdapter) {
  setenv("NDC_TRANSACTION_TIMEOUT", "2000000", 1);
  for (bool mid_exchange : {true, false}) {
    SCOPED_TRACE(mid_exchange ? "while a reply is awaited" : "between exchanges");
    Adapter();
    NDCDevice &device = Device();
    EXPECT_EQ(device.GetI2CFrequency(), 1u);
    EXPECT_FALSE(device.IsLost());
    Step hang_up;
    hang_up.hang_up = true;
    hang_up.delay_ms = 30;
    if (mid_exchange)
      fake_->Script({hang_up});
    else
      fake_->Unplug();
    const uint64_t start = plat_test::VirtualNow();
    EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "The NDC device was lost\n");
    EXPECT_EQ(plat_test::VirtualNow() - start, mid_exchange ? 30000u : 0u);
    EXPECT_TRUE(device.IsLost());
    const size_t requests = fake_->Requests().size();
    EXPECT_EQ(requests, mid_exchange ? 2u : 1u);
    EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "The NDC device was lost\n");
    EXPECT_EQ(plat_test::VirtualNow() - start, mid_exchange ? 30000u : 0u);
    EXPECT_EQ(fake_->Requests().size(), requests);
    device_.reset();
  }
}

// Three exchanges in a row that time out mean the adapter is gone; a reply in between
// starts the count again.
TEST_F(NdcTest, TimeOutsInARowLoseTheAdapter) {
  setenv("NDC_TRANSACTION_TIMEOUT", "20000", 1);
  Adapter();
  NDCDevice &device = Device();
  Step silent;
  silent.silent = true;
  const std::string timed_out = "Failed to read all the response packet\n";
  fake_->Script({silent, silent, Step{}, silent, silent, silent});
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), timed_out);
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), timed_out);
  EXPECT_EQ(device.GetI2CFrequency(), 1u);
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), timed_out);
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), timed_out);
  EXPECT_FALSE(device.IsLost());
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "The NDC device was lost\n");
  EXPECT_TRUE(device.IsLost());
  EXPECT_EQ(Failure([&] { device.GetI2CFrequency(); }), "The NDC device was lost\n");
  EXPECT_EQ(fake_->Requests().size(), 6u);  // the lost adapter was not asked again
}

// The busy wait watches the clock until the microseconds given have passed: here a clock
// that moves 1 us at each reading.
TEST_F(NdcTest, DelayWaitsTheMicrosecondsGiven) {
  plat_test::SetClockStep(1);
  for (unsigned us : {0u, 20000u}) {
    SCOPED_TRACE(us);
    const uint64_t start = plat_test::VirtualNow();
    kiv_core::NDC::DelayUS(us);
    const uint64_t took = plat_test::VirtualNow() - start;
    EXPECT_GE(took, us);
    EXPECT_LE(took, us + 2);  // the first and the last reading
  }
}

TEST_F(NdcTest, PacketDumps) {
  EXPECT_EQ(kiv_core::NDC::ConvertToArray(nullptr, 0), "");
  const unsigned char two[] = {0xAB, 0x05};
  EXPECT_EQ(kiv_core::NDC::ConvertToArray(two, 2), "0xab, 0x05, ");

  for (int i = 0; i < 256; ++i) eeprom_->bytes()[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
  setenv("KIV_PRINT_LOG", "0", 1);
  Adapter();
  testing::internal::CaptureStdout();
  NDCDevice &device = Device();
  device.GetI2CFrequency();
  device.SetI2CSlaveAddress(0x50);
  unsigned data[64];
  device.Read(0, 245, data);
  device_.reset();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("| Requeset packet: 0x26, 0x09, 0x01, 0x00, 0x00, 0x00, 0x05, 0x01, 0x01, \n"));
  std::vector<std::string> responses = LinesWith(out, "Response packet: ");
  ASSERT_EQ(responses.size(), 2u);
  std::string expected = "Response packet: 0x40, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, ";
  for (int i = 0; i < 245; ++i) {
    char group[8];
    snprintf(group, sizeof group, "0x%02x, ", 255 - i);
    expected += group;
  }
  EXPECT_EQ(responses[1], expected);
}

}  // namespace
}  // namespace ndc_test
