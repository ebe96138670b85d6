// The WYRUSB adapter object against the simulated adapter: identification, the request of
// every command, the answers read back, the limits of a transfer, and the failures of a
// transaction.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/USBDeviceWrapperC.h"
#include "tests/kiv_core/kiv_test_env.h"
#include "tests/wyrusb/wyrusb_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
using sim::WyrusbCall;
using wyrusb_test::Count;

// Adds nothing to the shared fixture and exists to give these tests their own suite name. The
// simulated bus, adapter and EEPROM, and the helpers Make, Failure and LastRequest, are inherited.
class WyrusbDevice : public wyrusb_test::WyrusbTest {};

// Covers two kinds of failed identification. A descriptor request that fails logs a warning and is
// tried again; a descriptor that arrives with the wrong vendor or product is also asked for three
// times, but without a warning.
TEST_F(WyrusbDevice, IdentificationTriesThreeTimes) {
  struct Case {
    const char *what;
    int descriptor_failures;
    uint16_t vendor, product;  // 0: the adapter's own
    bool builds;
    int warnings;
  };
  const Case cases[] = {
      {"first answer", 0, 0, 0, true, 0},
      {"third answer", 2, 0, 0, true, 2},
      {"no answer", 3, 0, 0, false, 3},
      {"another vendor", 0, 0x1234, 0, false, 0},
      {"another product", 0, 0, 0x4321, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A new adapter per case, because the ids, the failure counter and the recorded calls of the
    // previous case would otherwise spoil the exact comparison of calls below.
    adapter_ = sim::InstallWyrusbAdapter(bus_, wyrusb_test::kNode);
    adapter_->descriptor_failures = c.descriptor_failures;
    if (c.vendor) adapter_->vendor_id = c.vendor;
    if (c.product) adapter_->product_id = c.product;
    kiv_test::PrintLogEnv log("0");
    std::string failure;
    std::string out = kiv_test::CaptureOut([&] {
      failure = Failure([&] {
        // The device lives only inside this lambda, so its destructor has run before the
        // descriptor count at the end of the case. The two getters show the values a new object
        // starts with.
        auto device = Make();
        EXPECT_EQ(device->GetI2CSlaveAddress(), 0x48u);
        EXPECT_EQ(device->GetI2CAddressWidth(), 0u);
      });
    });
    EXPECT_EQ(failure, c.builds ? "" : "Failed to get descriptor number\n");
    // Two failures and then an answer make 2 + 1 = 3 requests. A case that does not build uses up
    // the three tries whatever the reason, so the wrong vendor also gives 3, not 1.
    const size_t requests = c.builds ? static_cast<size_t>(c.descriptor_failures) + 1 : 3;
    // A USB device descriptor is 18 bytes long, and identification uses control requests alone: no
    // claim and no bulk transfer may appear in this list.
    EXPECT_EQ(adapter_->calls(), std::vector<WyrusbCall>(requests, {WyrusbCall::Kind::kControl, 0, 18, 1000}));
    EXPECT_EQ(Count(out, "Failed to get control info"), c.warnings);
    EXPECT_EQ(adapter_->open_flags(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);  // closed with the object, built or not
  }
}

TEST_F(WyrusbDevice, NodeThatCannotBeOpened) {
  // With the hook gone nothing stands behind the path, so the open itself fails and the message
  // differs from the one for a failed identification.
  plat_test::RemoveHook(wyrusb_test::kNode);
  EXPECT_EQ(Failure([&] { Make(); }), "Failed to open WYRUSB device\n");
}

// Pins the request byte by byte: command (1 read, 2 write), offset width, address byte for
// writing, offset bytes, then for a read the address byte for reading, then the length and any
// data to write. A read without offset bytes leaves out the first address byte.
TEST_F(WyrusbDevice, TransferRequests) {
  struct Case {
    const char *what;
    bool write;
    // The address is shifted left by one and bit 0 marks a read: 0x50 gives 0xA0 and 0xA1. 0xD0
    // shifted is 0x1A0, of which one byte is kept, so it also ends as 0xA1. The offset goes out
    // lowest byte first: 0x3412 as 12 34.
    unsigned slave, width, offset;
    Bytes data;  // written, or as many bytes read
    Bytes request;
    // The data bytes plus one status byte: a 4-byte read expects 5, while a write expects the
    // status alone.
    unsigned answer_length;
  };
  const Case cases[] = {
      {"read, no offset", false, 0x50, 0, 0, Bytes(4), {1, 0, 0xA1, 4}, 5},
      {"read, two offset bytes", false, 0x50, 2, 0x3412, Bytes(3), {1, 2, 0xA0, 0x12, 0x34, 0xA1, 3}, 4},
      {"read, nothing", false, 0x50, 1, 0x10, {}, {1, 1, 0xA0, 0x10, 0xA1, 0}, 1},
      {"read, address above 0x7F", false, 0xD0, 0, 0, Bytes(1), {1, 0, 0xA1, 1}, 2},
      {"write, no offset", true, 0x50, 0, 0, {0xAA, 0xBB}, {2, 0, 0xA0, 2, 0xAA, 0xBB}, 1},
      {"write, four offset bytes", true, 0x50, 4, 0x44332211, {0x5A}, {2, 4, 0xA0, 0x11, 0x22, 0x33, 0x44, 1, 0x5A}, 1},
      {"write, nothing", true, 0x50, 1, 0x10, {}, {2, 1, 0xA0, 0x10, 0}, 1},
  };
  auto device = Make();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    device->SetI2CSlaveAddress(c.slave);
    device->SetI2CAddressWidth(c.width);
    adapter_->ClearCalls();
    unsigned words[4] = {};
    // The data pointer of an empty vector may be null, which memcpy must not be given even for a
    // size of 0.
    if (!c.data.empty()) memcpy(words, c.data.data(), c.data.size());
    const unsigned length = static_cast<unsigned>(c.data.size());
    EXPECT_EQ(c.write ? device->Write(c.offset, length, words) : device->Read(c.offset, length, words), 0);
    EXPECT_EQ(LastRequest(), c.request);
    const unsigned out_length = static_cast<unsigned>(c.request.size());
    // Each transfer claims the interface for itself and gives it back. Bit 7 of a USB endpoint
    // address marks the direction towards the host, so 2 carries the request and 0x84 the answer.
    EXPECT_EQ(adapter_->calls(), (std::vector<WyrusbCall>{{WyrusbCall::Kind::kClaim},
                                                          {WyrusbCall::Kind::kBulk, 2, out_length, 100},
                                                          {WyrusbCall::Kind::kBulk, 0x84, c.answer_length, 100},
                                                          {WyrusbCall::Kind::kRelease}}));
  }
}

TEST_F(WyrusbDevice, ReadAndWriteMoveTheBusBytes) {
  // Eight bytes are prepared but five are read, so a read rounded up to whole words would show up
  // as C5, C6 and C7 in the buffer.
  for (int i = 0; i < 8; ++i) eeprom_->bytes()[0x20 + i] = static_cast<uint8_t>(0xC0 + i);
  auto device = Make();
  device->SetI2CSlaveAddress(0x50);
  device->SetI2CAddressWidth(1);
  unsigned words[2] = {};
  ASSERT_EQ(device->Read(0x20, 5, words), 0);
  EXPECT_EQ(Bytes(reinterpret_cast<uint8_t *>(words), reinterpret_cast<uint8_t *>(words) + 8),
            (Bytes{0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0, 0, 0}));
  // In little-endian memory this word is 11 22 33 44. Three bytes are written, so 44 must stay
  // behind and the EEPROM byte at 0x33 must remain 0.
  unsigned data = 0x44332211;
  ASSERT_EQ(device->Write(0x30, 3, &data), 0);
  EXPECT_EQ(Bytes(eeprom_->bytes().begin() + 0x30, eeprom_->bytes().begin() + 0x34), (Bytes{0x11, 0x22, 0x33, 0}));

  // A target that does not answer is a non-zero status.
  device->SetI2CSlaveAddress(0x51);
  // A recognisable pattern, to show that the failed read leaves the caller's buffer alone.
  words[0] = 0x5A5A5A5A;
  EXPECT_EQ(Failure([&] { device->Read(0, 4, words); }), "Failed to send WYRUSB transaction\n");
  EXPECT_EQ(words[0], 0x5A5A5A5Au);
}

TEST_F(WyrusbDevice, OversizedTransfersAreRefusedUnsent) {
  auto device = Make();
  unsigned buffer[80] = {};
  // Each pair breaks one limit and keeps the other: five offset bytes are one too many, and a
  // length of 256 does not fit the request's single length byte.
  for (const auto &[w, n] : {std::pair{5u, 4u}, std::pair{1u, 256u}}) {
    const unsigned width = w, length = n;  // the lambdas below capture variables, not bindings
    SCOPED_TRACE(length);
    device->SetI2CAddressWidth(width);
    adapter_->ClearCalls();
    const std::string expected =
        "Invalid I2C transfer: address width " + std::to_string(width) + ", length " + std::to_string(length) + "\n";
    EXPECT_EQ(Failure([&] { device->Read(0, length, buffer); }), expected);
    EXPECT_EQ(Failure([&] { device->Write(0, length, buffer); }), expected);
    // The check comes before the claim, so a refused transfer leaves no trace on the adapter.
    EXPECT_TRUE(adapter_->calls().empty());
  }
  // 255 bytes is the most a transfer carries.
  device->SetI2CSlaveAddress(0x50);
  device->SetI2CAddressWidth(4);
  EXPECT_EQ(device->Write(0, 255, buffer), 0);
  // Four fixed bytes (command, width, address, length), four offset bytes and 255 data bytes: 263
  // in total.
  EXPECT_EQ(LastRequest().size(), 4u + 4 + 255);
}

TEST_F(WyrusbDevice, SmallCommands) {
  adapter_->major = 3;
  adapter_->minor = 14;
  kiv_test::PrintLogEnv log("0");
  std::unique_ptr<kiv_core::WYRUSBDevice> device;
  // Built under capture to keep the log lines of identification out of the test's own output; the
  // text is overwritten by the next capture.
  std::string out = kiv_test::CaptureOut([&] { device = Make(); });
  unsigned major = 0, minor = 0, serial = 0;

  // Version and serial number; every call asks the adapter again.
  kiv_test::PrintLogEnv info_only("1");
  out = kiv_test::CaptureOut([&] { EXPECT_EQ(device->GetFWVersion(major, minor), 0); });
  EXPECT_EQ(LastRequest(), Bytes{10});
  // The release is the last call, so the one before it is the read of the answer: major, minor and
  // status, 3 bytes.
  EXPECT_EQ(adapter_->calls().at(adapter_->calls().size() - 2).length, 3u);
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 14u);
  EXPECT_EQ(Count(out, "WYRUSB-1 FW Version major: 3\n"), 1);  // Info, shown above the Debug lines
  EXPECT_EQ(Count(out, "WYRUSB-1 FW Version minor: 14\n"), 1);
  EXPECT_EQ(Count(out, "Send get FW version transaction"), 0);
  for (int round = 1; round <= 2; ++round) {
    device->GetSerialNumber(serial);
    EXPECT_EQ(serial, 0x04030201u);  // answer bytes 01 02 03 04
    // The version request was the first, so the count reaches 2 and then 3. A serial number
    // remembered from the first round would leave it at 2.
    EXPECT_EQ(adapter_->requests().size(), 1u + static_cast<size_t>(round));
  }
  EXPECT_EQ(LastRequest(), Bytes{11});

  kiv_test::PrintLogEnv debug("0");
  // The frequency is sent as one byte: 261 is 0x105, so 5 goes out, while the log line still shows
  // the full value.
  out = kiv_test::CaptureOut([&] { EXPECT_EQ(device->SetI2CFrequency(261), 0); });
  EXPECT_EQ(LastRequest(), (Bytes{27, 5}));
  EXPECT_EQ(Count(out, "Frequency: 261\n"), 1);
  EXPECT_EQ(adapter_->frequency, 5);
  EXPECT_EQ(device->GetI2CFrequency(), 5u);
  EXPECT_EQ(LastRequest(), Bytes{28});

  int status = 7;
  for (auto access : {&kiv_core::WYRUSBDevice::AccessRegisterSend, &kiv_core::WYRUSBDevice::AccessRegisterGet}) {
    // unique_ptr has no ->* operator, hence the get(). The status set to 7 beforehand shows that
    // neither call writes it.
    EXPECT_EQ(Failure([&] { (device.get()->*access)(&serial, 4, 0xC011, status); }),
              "AccessRegister is not implemented for JTAG Device!\n");
  }
  EXPECT_EQ(status, 7);
}

// Every way a transaction can fail leaves the interface released and the caller's data as
// it was; the failing step's own message is logged, the caller hears the transaction's.
TEST_F(WyrusbDevice, FailedTransactions) {
  struct Case {
    const char *what;
    // Sets a fault counter on the adapter. It is used up by the first read of the case, which is
    // why the second read can succeed without any reset.
    std::function<void(sim::WyrusbAdapter &)> arm;
    std::string failure;
    std::string logged;
    bool still_claimed = false;  // only a refused release keeps the claim
  };
  // What the caller hears when the request, the answer or its status goes wrong. A refused claim
  // or release reaches the caller with its own message instead, and those cases look for no extra
  // log line.
  const std::string failed = "Failed to send WYRUSB transaction\n";
  const Case cases[] = {
      {"short request", [](auto &a) { a.short_outs = 1; }, failed,
       "Issues a bulk output command request failed: return code:"},
      {"failed answer", [](auto &a) { a.failed_ins = 1; }, failed,
       "Failed to read using WYRUSB, error code:110, Connection timed out"},
      {"short answer", [](auto &a) { a.short_ins = 1; }, failed, "Failed to read using WYRUSB, received 4 of 5 bytes"},
      {"status not 0", [](auto &a) { a.bad_statuses = 1; }, failed, "Failed to read using WYRUSB, error code:"},
      {"claim refused", [](auto &a) { a.claim_failures = 1; },
       "Claim interface ioctl failed: return code:16, Device or resource busy\n", ""},
      {"release refused", [](auto &a) { a.release_failures = 1; },
       "Release interface ioctl failed: return code:19, No such device\n", "", true},
  };
  auto device = Make();
  device->SetI2CSlaveAddress(0x50);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arm(*adapter_);
    kiv_test::PrintLogEnv log("0");
    unsigned words[2] = {0x5A5A5A5A, 0x5A5A5A5A};
    std::string failure;
    std::string out = kiv_test::CaptureOut([&] { failure = Failure([&] { device->Read(0, 4, words); }); });
    EXPECT_EQ(failure, c.failure);
    if (!c.logged.empty()) {
      EXPECT_EQ(Count(out, c.logged), 1);
    }
    // This holds for the refused release too, where the answer has already arrived in full. The
    // copy to the caller must therefore stay after the release.
    EXPECT_EQ(words[0], 0x5A5A5A5Au);
    EXPECT_EQ(adapter_->claimed(), c.still_claimed);
    // The object works on.
    EXPECT_EQ(device->Read(0, 4, words), 0);
  }
}

TEST_F(WyrusbDevice, Scan) {
  bus_->Attach(0x51, std::make_shared<sim::I2cEeprom>());
  auto device = Make();
  // Drops the identification request, so that index 2 below is the read of the answer, after the
  // claim and the bulk output.
  adapter_->ClearCalls();
  kiv_test::PrintLogEnv log("0");
  unsigned char map[128] = {};
  std::string out = kiv_test::CaptureOut([&] { EXPECT_EQ(device->ScanI2CSecondary(map), 0); });
  EXPECT_EQ(LastRequest(), Bytes{3});
  EXPECT_EQ(adapter_->calls().at(2), (WyrusbCall{WyrusbCall::Kind::kBulk, 0x84, 128, 1000}));
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], a == 0x50 || a == 0x51 ? 1 : 0) << a;
  // The log prints addresses in decimal: 80 is 0x50 and 81 is 0x51.
  EXPECT_EQ(Count(out, "Slave address found: 80\n"), 1);
  EXPECT_EQ(Count(out, "Slave address found: 81\n"), 1);

  // A partial answer marks what it lists.
  adapter_->scan_cut = 1;
  // Without this the 1 left at 0x51 by the first scan could pass for a mark of the second.
  memset(map, 0, sizeof map);
  EXPECT_EQ(device->ScanI2CSecondary(map), 0);
  for (int a = 0; a < 128; ++a) ASSERT_EQ(map[a], a == 0x50 ? 1 : 0) << a;

  // An answer of fewer than two bytes (the status alone, or nothing) holds no address.
  adapter_->scan_cut = 0;
  // With no addresses in the answer the status byte is all that remains; a short_ins of 1 takes
  // that byte away as well. Both count as a successful scan of an empty bus.
  for (int short_ins : {0, 1}) {
    SCOPED_TRACE(short_ins);
    adapter_->short_ins = short_ins;
    memset(map, 0, sizeof map);
    EXPECT_EQ(device->ScanI2CSecondary(map), 0);
    for (int a = 0; a < 128; ++a) ASSERT_EQ(map[a], 0) << a;
  }
}

// A scan makes ten attempts and pauses after each failed one, the tenth included: nine failures
// give 9 pauses and a result, ten give 10 pauses and an error.
TEST_F(WyrusbDevice, ScanRetries) {
  struct Case {
    const char *what;
    std::function<void(sim::WyrusbAdapter &)> arm;
    bool found;
    size_t pauses;
  };
  const Case cases[] = {
      {"nine failures", [](auto &a) { a.failed_ins = 9; }, true, 9},
      {"ten failures", [](auto &a) { a.failed_ins = 10; }, false, 10},
      // The answers hold the addresses, but their status says the scan failed.
      {"ten failed statuses", [](auto &a) { a.bad_statuses = 10; }, false, 10},
      // An answer that lost its status byte: the last address received is no status.
      {"answer without its status", [](auto &a) { a.short_ins = 1; }, true, 1},
  };
  auto device = Make();
  plat_test::RecordSleeps(true);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    c.arm(*adapter_);
    // The record of pauses keeps growing, so it is emptied before each case to compare exact
    // counts.
    plat_test::ClearSleeps();
    unsigned char map[128] = {};
    std::string failure = Failure([&] { device->ScanI2CSecondary(map); });
    EXPECT_EQ(failure, c.found ? "" : "Failed to find WYRUSB devices\n");
    EXPECT_EQ(map[0x50], c.found ? 1 : 0);
    EXPECT_EQ(plat_test::Sleeps(), std::vector<uint64_t>(c.pauses, 5000));
  }
  // Through the entry point the failure is 1 and the map stays as it was.
  adapter_->failed_ins = 10;
  unsigned char map[128];
  // 9 is neither of the values a scan result holds, so both a cleared map and a marked one would
  // be noticed.
  memset(map, 9, sizeof map);
  EXPECT_EQ(wyrusb_detect(map, device.get()), 1);
  for (int a = 0; a < 128; ++a) ASSERT_EQ(map[a], 9) << a;
}

}  // namespace
