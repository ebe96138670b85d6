// The wyrusb_ entry points: each reaches its adapter operation and turns whatever that
// throws into 1, leaving the caller's frequency code, scan map and data buffer as they
// were; an object that is no adapter, or none at all, gets 1 without being used.
#include <string.h>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/USBDeviceWrapperC.h"
#include "tests/wyrcr/fake_register_device.h"
#include "tests/wyrcr/i2c_road_fixture.h"

namespace {

using usb_test::BusUsbDevice;
using usb_test::Script;
using usb_test::UsbCall;

// Each test gets its own adapter object, with an EEPROM at 0x50 on the simulated bus for the scan,
// write and read calls to find.
class UsbEntryPointTest : public usb_test::I2cRoadTest {
 protected:
  void SetUp() override {
    I2cRoadTest::SetUp();
    std::string name = "wyrusb-0";
    adapter_ = std::make_unique<BusUsbDevice>(name, COMMUNICATION_TYPE_WYRUSB);
    bus().Attach(0x50, std::make_shared<sim::I2cEeprom>());
  }
  // The adapter goes before the base fixture is torn down, the reverse of the set-up order, so it
  // never outlives what the base provides.
  void TearDown() override {
    adapter_.reset();
    I2cRoadTest::TearDown();
  }
  // Lends the adapter as the untyped pointer the entry points take; the fixture keeps ownership,
  // so the pointer is good only until TearDown.
  void *device() { return adapter_.get(); }
  std::unique_ptr<BusUsbDevice> adapter_;
};

TEST_F(UsbEntryPointTest, EachEntryPointCallsItsOperation) {
  EXPECT_EQ(wyrusb_access_set_frequency(2, device()), 0);
  int code = -1;
  EXPECT_EQ(wyrusb_access_get_frequency(&code, device()), 0);
  EXPECT_EQ(code, 2);
  unsigned major = 0, minor = 0, serial = 0;
  EXPECT_EQ(wyrusb_get_version(&major, &minor, device()), 0);
  EXPECT_EQ(major, 3u);
  EXPECT_EQ(minor, 7u);
  EXPECT_EQ(wyrusb_get_serial_number(&serial, device()), 0);
  EXPECT_EQ(serial, 0xA1B2C3D4u);
  unsigned char map[128] = {};
  EXPECT_EQ(wyrusb_detect(map, device()), 0);
  // The map has one byte for each 7-bit address. 0x50 is the EEPROM attached in SetUp; checking
  // all 128 also catches a stray mark at an empty address.
  for (int a = 0; a < 128; ++a) EXPECT_EQ(map[a], a == 0x48 || a == 0x50 ? 1 : 0) << a;

  // The stored slave address and width serve the next transfers.
  Script().journal.clear();
  // Neither setter returns a result, so their effect shows only in the journal and in the
  // transfers that follow.
  wyrusb_update_slave_address(0x50, device());
  wyrusb_set_i2c_address_width(1, device());
  unsigned data = 0x44332211;  // bytes 11 22 33 44 in memory
  EXPECT_EQ(wyrusb_write(0x10, 4, &data, device()), 0);
  unsigned back = 0;
  EXPECT_EQ(wyrusb_read(0x10, 4, &back, device()), 0);
  EXPECT_EQ(back, data);
  // The comparison is exact in order and arguments, so an extra, missing or swapped adapter call
  // fails it. The earlier calls don't count because the journal was cleared before the setters.
  EXPECT_EQ(Script().journal, (std::vector<UsbCall>{{"SetI2CSlaveAddress", 0x50}, {"SetI2CAddressWidth", 1}, {"Write", 0x10, 4}, {"Read", 0x10, 4}}));
}

TEST_F(UsbEntryPointTest, FailuresGiveOneAndLeaveTheCallersPlacesAlone) {
  Script().throws = {"Read", "Write", "SetI2CFrequency", "GetI2CFrequency", "ScanI2CSecondary",
                     "GetFWVersion", "GetSerialNumber", "SetI2CSlaveAddress"};
  int code = 77;
  EXPECT_EQ(wyrusb_access_set_frequency(1, device()), 1);
  EXPECT_EQ(wyrusb_access_get_frequency(&code, device()), 1);
  EXPECT_EQ(code, 77);
  unsigned char map[128] = {};
  EXPECT_EQ(wyrusb_detect(map, device()), 1);
  EXPECT_EQ(memcmp(map, std::vector<unsigned char>(128, 0).data(), 128), 0);
  // Every byte differs, so even a partial overwrite by the failing 8-byte read would show in one
  // of the two words.
  unsigned buffer[2] = {0x01020304, 0x05060708};
  EXPECT_EQ(wyrusb_read(0, 8, buffer, device()), 1);
  EXPECT_EQ(buffer[0], 0x01020304u);
  EXPECT_EQ(buffer[1], 0x05060708u);
  EXPECT_EQ(wyrusb_write(0, 8, buffer, device()), 1);
  unsigned major = 9, minor = 9, serial = 9;
  EXPECT_EQ(wyrusb_get_version(&major, &minor, device()), 1);  // a thrown int is caught too
  EXPECT_EQ(wyrusb_get_serial_number(&serial, device()), 1);
  EXPECT_EQ(serial, 9u);
  // With no result to check, the test relies on no exception escaping here and on this call being
  // the eighth journal entry.
  wyrusb_update_slave_address(0x50, device());  // swallowed
  // Every operation was reached: the failures are the object's, not the entry points'.
  EXPECT_EQ(Script().journal.size(), 8u);
}

TEST_F(UsbEntryPointTest, OnlyAdapterObjectsAreUsed) {
  std::string name = "pexosw-1";
  // A live device object of another kind: the pointer is valid, so a null check alone would not
  // turn it away.
  reg_path_test::FakeRegisterDevice other(name, COMMUNICATION_TYPE_SWITCH_OS);
  for (void *object : {static_cast<void *>(&other), static_cast<void *>(nullptr)}) {
    int code = 5;
    unsigned value = 0xABCD, major = 0, minor = 0;
    unsigned char map[128] = {};
    EXPECT_EQ(wyrusb_access_set_frequency(1, object), 1);
    EXPECT_EQ(wyrusb_access_get_frequency(&code, object), 1);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(wyrusb_detect(map, object), 1);
    EXPECT_EQ(wyrusb_read(0, 4, &value, object), 1);
    EXPECT_EQ(value, 0xABCDu);
    EXPECT_EQ(wyrusb_write(0, 4, &value, object), 1);
    EXPECT_EQ(wyrusb_get_version(&major, &minor, object), 1);
    EXPECT_EQ(wyrusb_get_serial_number(&value, object), 1);
    // These two return nothing, so for them the proof is that the loop survives both objects and
    // the journal stays empty.
    wyrusb_set_i2c_address_width(4, object);
    wyrusb_update_slave_address(0x48, object);
  }
  EXPECT_TRUE(Script().journal.empty());
}

}  // namespace
