// The MCIA register of the GPU switch-driver device: the register's host structure turned
// into a CMIS packet for the cable module named by the device, the bytes read copied back,
// and the accesses refused before anything is sent.
#include <gmock/gmock.h>

#include <string.h>

#include "kiv_core/device/rm_driver_device/RMDriverDevice.h"
#include "tests/rm_driver/rm_driver_fixture.h"
#include "tools_layouts/reg_access_hca_layouts.h"

namespace rm_driver_test {
namespace {

using ::testing::HasSubstr;

// Each test passes one host-order register structure to an RMDriverDevice built from a device
// name, then checks the return code and status, the journal line of the control request, and the
// structure's bytes afterwards. The fixture puts a known pattern in page 0x11 of module 1 and
// fills the data area with 0xEE, so a copied byte can be told from one left alone. Device() builds
// the device and then clears the journal, so a test calls it before it looks at the requests sent.
// Failures and odd reply counts are asked for through environment variables set before the access.
constexpr unsigned kMcia = 0x9014;

class RmDriverMcia : public RmDriverTest {
 protected:
  void SetUp() override {
    RmDriverTest::SetUp();
    page_ = CmisPage(1, 0, 0x11);
    ASSERT_NE(page_, nullptr);
    // XOR with a constant gives each of the 256 offsets its own value, so bytes taken from a wrong
    // offset show up: offset 0x00 holds 0xA0 and offset 0x80 holds 0x20.
    for (int i = 0; i < 256; ++i) page_[i] = static_cast<uint8_t>(0xA0 ^ i);
    memset(&reg_, 0, sizeof reg_);
    memset(reg_.dword, 0xEE, sizeof reg_.dword);
    reg_.password_msb = 0x5AFE5AFE;
    reg_.page_number = 0x11;
    reg_.device_address = 0x80;
    reg_.size = 16;
  }

  // Replaces the device of an earlier loop round. The journal is cleared last, after the old
  // device is gone and the new one is built, so the lines of neither are counted as part of the
  // access under test.
  RMDriverDevice &Device(const char *name = "tarpon-3_cable_1") {
    name_ = name;
    device_ = std::make_unique<RMDriverDevice>(name_, COMMUNICATION_TYPE_GPU_DRIVER);
    ClearJournal();
    return *device_;
  }
  unsigned *Data() { return reinterpret_cast<unsigned *>(&reg_); }
  // A byte view of the data area, so comparisons follow memory order whatever the host's byte
  // order.
  const uint8_t *DataArea() const { return reinterpret_cast<const uint8_t *>(reg_.dword); }

  // The journal lines of the CMIS requests sent.
  std::vector<std::string> CmisRequests() const {
    std::vector<std::string> sent;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    for (const std::string &line : Journal())
      if (line.rfind("control cmis", 0) == 0) sent.push_back(line);
    return sent;
  }

  uint8_t *page_ = nullptr;
  reg_access_hca_mcia_ext reg_;
  std::string name_;
  std::unique_ptr<RMDriverDevice> device_;
};

TEST_F(RmDriverMcia, GetReadsTheNamedModuleAndChangesOnlyTheCountedBytes) {
  RMDriverDevice &device = Device();
  reg_.module = 9;               // not sent: the module comes from the name
  reg_.device_address = 0x0180;  // only the low byte travels
  reg_access_hca_mcia_ext before = reg_;
  int status = 0;
  ASSERT_EQ(device.AccessRegisterGet(Data(), sizeof reg_, kMcia, status), 0);
  // The numbers are decimal: page 0x11 is 17, and 0x0180 cut to its low byte is 0x80, or 128.
  EXPECT_THAT(CmisRequests(), testing::ElementsAre(
                                  "control cmis length=152 module=1 bank=0 page=17 address=128 count=16"));
  EXPECT_EQ(memcmp(DataArea(), page_ + 0x80, 16), 0);
  for (int i = 16; i < 128; ++i) ASSERT_EQ(DataArea()[i], 0xEE) << i;
  // The snapshot takes over the bytes just read, so the comparison of whole structures can fail
  // only on something outside the data area.
  memcpy(before.dword, reg_.dword, sizeof reg_.dword);
  EXPECT_EQ(memcmp(&before, &reg_, sizeof reg_), 0) << "a field beside the data area changed";
}

// As many bytes come back as the reply's count byte says, never more than the data area.
TEST_F(RmDriverMcia, ReplyCountDecidesTheBytesCopiedUpToTheDataArea) {
  RMDriverDevice &device = Device();
  reg_.device_address = 0;
  // The requested size stays at 100 in both cases. A reply count of 8 is below it and 200 is above
  // it, and 200 is cut to the 128 bytes of the data area.
  reg_.size = 100;
  struct Case {
    const char *reply;
    int copied;
  } cases[] = {{"8", 8}, {"200", 128}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.reply);
    setenv("KORSWITCH_STANDIN_REPLY_COUNT", c.reply, 1);
    memset(reg_.dword, 0xEE, sizeof reg_.dword);
    int status = 0;
    ASSERT_EQ(device.AccessRegisterGet(Data(), sizeof reg_, kMcia, status), 0);
    EXPECT_EQ(memcmp(DataArea(), page_, c.copied), 0);
    for (int i = c.copied; i < 128; ++i) ASSERT_EQ(DataArea()[i], 0xEE) << i;
    EXPECT_EQ(reg_.password_msb, 0x5AFE5AFEu);
  }
}

TEST_F(RmDriverMcia, SetSendsTheDataAreaInMemoryOrder) {
  RMDriverDevice &device = Device();
  reg_.size = 4;
  reg_.bank_number = 2;
  reg_.page_number = 0x03;
  reg_.device_address = 0x90;
  reg_.dword[0] = 0x11223344;
  uint8_t *page = CmisPage(1, 2, 0x03);
  int status = 0;
  ASSERT_EQ(device.AccessRegisterSend(Data(), sizeof reg_, kMcia, status), 0);
  char data[9];
  const uint8_t *bytes = DataArea();
  // The expected text is built from the bytes as they lie in memory, so it holds for either byte
  // order; a little-endian host gives 44332211. Eight digits and the terminating null fill the
  // nine characters.
  snprintf(data, sizeof data, "%02x%02x%02x%02x", bytes[0], bytes[1], bytes[2], bytes[3]);
  EXPECT_THAT(CmisRequests(),
              testing::ElementsAre(std::string("control cmis length=156 module=1 bank=2 page=3 address=144 count=4 "
                                               "data=") +
                                   data));
  EXPECT_EQ(memcmp(page + 0x90, bytes, 4), 0);
  EXPECT_EQ(page[0x94], 0);
  EXPECT_EQ(reg_.dword[1], 0xEEEEEEEEu) << "a SET copies nothing back";
}

// Refused accesses: -1, the reason logged, nothing sent, status as it was.
TEST_F(RmDriverMcia, RefusedBeforeAnythingIsSent) {
  // The register ids are logged in decimal: 0xC011 is 49169 and 0x9015 is 36885. Size 129 is the
  // first one past the data area.
  struct Case {
    const char *name;
    bool set;
    unsigned id;
    uint16_t size;
    const char *logged;
  } cases[] = {
      {"tarpon-3_cable_1", false, 0xC011, 16, "Unsupported register ID = 49169"},
      {"tarpon-3_cable_1", true, 0x9015, 16, "Unsupported register ID = 36885"},
      {"tarpon-3_cable_1", true, kMcia, 129, "MCIA size 129 exceeds the register's 128-byte data area"},
      {"tarpon-3", false, kMcia, 16, "No cable module in the device name"},
      {"tarpon-3", true, kMcia, 16, "No cable module in the device name"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.logged);
    RMDriverDevice &device = Device(c.name);
    reg_.size = c.size;
    // A value other than 0 or -1, so a status that was overwritten on the way out would be
    // noticed.
    int status = 77;
    int result = 0;
    std::string out = ErrorsAndOutput([&] {
      result = c.set ? device.AccessRegisterSend(Data(), sizeof reg_, c.id, status)
                     : device.AccessRegisterGet(Data(), sizeof reg_, c.id, status);
    });
    EXPECT_EQ(result, -1);
    EXPECT_EQ(status, 77);
    EXPECT_THAT(out, HasSubstr(c.logged));
    EXPECT_TRUE(CmisRequests().empty());
    EXPECT_EQ(reg_.dword[0], 0xEEEEEEEEu);
  }
}

TEST_F(RmDriverMcia, FailedControlRequestLeavesTheDriversResultInStatus) {
  RMDriverDevice &device = Device();
  setenv("KORSWITCH_STANDIN_FAIL", "cmis", 1);
  // The status keeps the driver's sign while the log prints the same 32 bits unsigned, so -2
  // appears as 4294967294.
  struct Case {
    const char *result;
    int status;
    const char *logged;
  } cases[] = {
      {"87", 87, "KorSwitch driver ioctl type 0xc0986439korstatus number: 87"},
      {"-2", -2, "KorSwitch driver ioctl type 0xc0986439korstatus number: 4294967294"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result);
    setenv("KORSWITCH_STANDIN_RESULT", c.result, 1);
    int status = 0;
    int get = 0, set = 0;
    std::string out = ErrorsAndOutput([&] {
      get = device.AccessRegisterGet(Data(), sizeof reg_, kMcia, status);
      set = device.AccessRegisterSend(Data(), sizeof reg_, kMcia, status);
    });
    EXPECT_EQ(get, -1);
    EXPECT_EQ(set, -1);
    EXPECT_EQ(status, c.status);
    EXPECT_THAT(out, HasSubstr(c.logged));
    EXPECT_EQ(reg_.dword[0], 0xEEEEEEEEu);
  }
}

}  // namespace
}  // namespace rm_driver_test
