// The JTAG device object: its FTDI index, the device operations it does not offer, and its
// adapter path over the stand-in D2XX library, found by bare name through LD_LIBRARY_PATH.
#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/DeviceFactory.h"
#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/korjtag/KorJTAGDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/korjtag/korjtag_fixture.h"

namespace {

using korjtag_test::LogMessages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The source path that selects the device object's own lines from the captured log.
constexpr char kDeviceSource[] = "kiv_core/device/korjtag/KorJTAGDevice";

class KorJtagDeviceTest : public korjtag_test::KorJtagFixture {
 protected:
  // An opened adapter of the device `name`, with the journal of the opening emptied.
  std::unique_ptr<kiv_core::KorJTAGDevice> Opened(std::string name = "korjtag_0") {
    // The functions have to be loaded before Open, which throws without them. Removing the journal
    // afterwards lets the tests list their own calls without the FT_Open of this helper.
    auto device = std::make_unique<kiv_core::KorJTAGDevice>(name, COMMUNICATION_TYPE_JTAG);
    device->LoadDynamicFunctions();
    EXPECT_EQ(device->Open(), 0u);
    std::filesystem::remove(library_journal_);
    return device;
  }
};

// The number after "korjtag_" follows the C rules for prefixes: 0x10 is hexadecimal 16 and 010 is
// octal 8. Reading stops at the first character that does not fit, so "2_x" gives 2, and no digits
// at all give 0.
TEST_F(KorJtagDeviceTest, TheFactoryBuildsItWithTheIndexFromTheName) {
  struct Case {
    const char *name;
    uint32_t index;
  };
  const Case cases[] = {
      {"korjtag_3", 3},
      {"korjtag_0x10", 16},
      {"korjtag_010", 8},
      {"korjtag", 0},
      {"korjtag_2_x", 2},
      {"korjtag_x", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    void *object = nullptr;
    ASSERT_EQ(init_device(c.name, &object), COMMUNICATION_TYPE_JTAG);
    // The handle is turned back into the base type Device first and then narrowed with a checked
    // cast, so a device of another class gives null and not a wrong pointer.
    auto *device = dynamic_cast<kiv_core::KorJTAGDevice *>(static_cast<kiv_core::Device *>(object));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetFtdiIndex(), c.index);
    EXPECT_EQ(destroy_device(object), 0);
  }
  EXPECT_THAT(LibraryCalls(), IsEmpty());  // nothing is loaded for these
}

TEST_F(KorJtagDeviceTest, DeviceOperationsAreNotImplemented) {
  std::string name = "korjtag_0";
  kiv_core::KorJTAGDevice device(name, COMMUNICATION_TYPE_JTAG);
  unsigned word = 0;
  int status = 0;
  struct Case {
    std::function<void()> call;
    const char *text;
  };
  const Case cases[] = {
      {[&] { device.Read(0u, 4u, &word); }, "CrSpace Read is not implemented for JTAG Device!\n"},
      {[&] { device.Write(0u, 4u, &word); }, "CrSpace Write is not implemented for JTAG Device!\n"},
      {[&] { device.AccessRegisterSend(&word, 4, 0x9001, status); }, "AccessRegister is not implemented for JTAG Device!\n"},
      {[&] { device.AccessRegisterGet(&word, 4, 0x9001, status); }, "AccessRegister is not implemented for JTAG Device!\n"},
  };
  kiv_test::PrintLogEnv log("0");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::string out = kiv_test::CaptureOut([&] {
      // Caught inside the lambda so that the capture ends normally and the logged text can be
      // compared with the exception's.
      try {
        c.call();
        ADD_FAILURE() << "no exception";
      } catch (const kiv_core::KivGeneralException &error) {
        EXPECT_EQ(std::string(error.what()), c.text);
        EXPECT_EQ(error.GetErrorCode(), 0);
      }
    });
    // The exception text ends in a newline and the log message does not, so the last character is
    // left off.
    EXPECT_THAT(LogMessages(out, kDeviceSource), ElementsAre(std::string(c.text, strlen(c.text) - 1)));
  }
  // Through the entry points every one of them is a failed access.
  EXPECT_EQ(config_space_access_read(0, 4, &word, &device), -1);
  EXPECT_EQ(reg_access_get(reinterpret_cast<unsigned char *>(&word), 4, 0x9001, &status, &device), -1);
}

// The result is the status of the last call alone. Failures of FT_ResetDevice, FT_Purge and
// FT_SetChars still give 0 and do not shorten the sequence, while a failing FT_SetBitMode gives 7
// because that function also makes the ninth call.
TEST_F(KorJtagDeviceTest, ConfigurationMakesNineCallsWhateverTheyAnswer) {
  const std::vector<std::string> sequence = {
      "FT_ResetDevice", "FT_Purge 3", "FT_SetUSBParameters 65536 65536", "FT_SetChars 0 0 0 0",
      "FT_SetTimeouts 500 500", "FT_SetLatencyTimer 1", "FT_SetFlowControl 512 0 0", "FT_SetBitMode 0 0",
      "FT_SetBitMode 0 2"};
  struct Case {
    const char *statuses;
    uint32_t result;  // the last call's status
  };
  const Case cases[] = {
      {"", 0},
      {"FT_ResetDevice=4,FT_Purge=4,FT_SetChars=1", 0},
      {"FT_SetBitMode=7", 7},
  };
  auto device = Opened("korjtag_5");
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statuses);
    std::filesystem::remove(library_journal_);
    env_.Set("FTD2XX_STANDIN_STATUS", c.statuses);
    EXPECT_EQ(device->ConfigureDevice(), c.result);
    EXPECT_EQ(LibraryCalls(), sequence);
  }
}

TEST_F(KorJtagDeviceTest, OpenAndCloseUseTheIndexAndTheHandle) {
  std::string name = "korjtag_0x10";
  kiv_core::KorJTAGDevice device(name, COMMUNICATION_TYPE_JTAG);
  device.LoadDynamicFunctions();
  EXPECT_EQ(device.Open(), 0u);
  EXPECT_EQ(device.Close(), 0u);
  env_.Set("FTD2XX_STANDIN_STATUS", "FT_Close=4");
  // The second Close still reaches the library, and the library's status 4 comes back unchanged.
  EXPECT_EQ(device.Close(), 4u);
  EXPECT_THAT(LibraryCalls(), ElementsAre("FT_Open 16", "FT_Close", "FT_Close"));
}

TEST_F(KorJtagDeviceTest, RegisterCommandsCarryTheCommandWord) {
  auto device = Opened();
  kiv_test::PrintLogEnv log("0");
  unsigned read = 0;
  unsigned written = 0;
  std::string out = kiv_test::CaptureOut([&] {
    // With a number as third argument these overloads drive the adapter; the ones taking a pointer
    // are the unimplemented operations tested above. The read sends two bytes, then the command
    // word, and then fetches the answer, whereas the write sends just the word.
    read = device->Read(0x12345u, 0xABCDEu, 4u);
    written = device->Write(0x12345u, 0xABCDEu, 39u);
  });
  EXPECT_EQ(read, 4u);
  EXPECT_EQ(written, 8u);
  // Operation 2 (read) or 0 (write) in bits 0-1, address 0x2345 in bits 6-21, data 0xBCDE
  // in bits 32-47, bit 48 set: 0x0001BCDE0008D142, sent least significant byte first. The
  // length 39 (the bits of the fields) sends no more than the word's 8 bytes.
  EXPECT_THAT(LibraryCalls(), ElementsAre("FT_Write 2 3078", "FT_Write 8 42d10800debc0100", "FT_Read 4",
                                          "FT_Write 8 40d10800debc0100"));
  // Both messages come from the read; a write that succeeds logs nothing here.
  EXPECT_THAT(LogMessages(out, kDeviceSource),
              ElementsAre("JTAG2HOST CMD Sent, bytes written 2", "read register cmd sent, bytes written 8"));
  // Full fields must not spill into their neighbours: 0xFFFF shifted by 6 gives 0x3FFFC0, and
  // operation 2 makes it 0x3FFFC2, so bits 2 to 5 and 22 to 31 stay zero.
  EXPECT_EQ(kiv_core::KorJTAGDevice::CommandWord(2, 0xFFFF, 0xFFFF), 0x0001FFFF003FFFC2u);
}

// A failing transfer throws nothing: the byte count becomes 0 and an error line is logged. When
// FT_Write fails, the read still goes on to FT_Read and returns its 4 bytes.
TEST_F(KorJtagDeviceTest, AdapterFailuresAreReportedInResultsAndLogOnly) {
  auto device = Opened();
  kiv_test::PrintLogEnv log("0");
  struct Case {
    const char *statuses;
    unsigned count;
    const char *read_call;  // what FT_Read was asked for
    unsigned read;
    unsigned written;
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      // A large count takes no more than the receive buffer holds.
      {"", 1000, "FT_Read 8", 8, 8, {}},
      {"FT_Read=3", 4, "FT_Read 4", 0, 8, {"KORJTAG read failed with error code3"}},
      {"FT_Write=5", 4, "FT_Read 4", 4, 0, {"KORJTAG write failed with error code5"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statuses);
    std::filesystem::remove(library_journal_);
    env_.Set("FTD2XX_STANDIN_STATUS", c.statuses);
    // Starting at 1 makes an expected result of 0 a value that the call really returned.
    unsigned read = 1;
    unsigned written = 1;
    std::string out = kiv_test::CaptureOut([&] {
      read = device->Read(1u, 2u, c.count);
      written = device->Write(1u, 2u, 8u);
    });
    EXPECT_EQ(read, c.read);
    EXPECT_EQ(written, c.written);
    // The read comes first and makes two FT_Write calls before its FT_Read, which is therefore the
    // third entry.
    EXPECT_EQ(LibraryCalls().at(2), c.read_call);
    // Keeps the messages that begin with "KORJTAG" and drops progress lines such as "JTAG2HOST CMD
    // Sent", which are logged in the same place.
    std::vector<std::string> errors;
    for (const std::string &message : LogMessages(out, kDeviceSource))
      if (message.rfind("KORJTAG", 0) == 0) errors.push_back(message);
    EXPECT_EQ(errors, c.errors);
  }
}

// LoadDynamicFunctions is left out on purpose. Each adapter call must then throw instead of
// calling through a function that was not loaded.
TEST_F(KorJtagDeviceTest, TheAdapterPathNeedsItsLibrary) {
  std::string name = "korjtag_1";
  kiv_core::KorJTAGDevice device(name, COMMUNICATION_TYPE_JTAG);
  EXPECT_THROW(device.Open(), kiv_core::KivGeneralException);
  EXPECT_THROW(device.ConfigureDevice(), kiv_core::KivGeneralException);
  EXPECT_THROW(device.Read(0u, 0u, 4u), kiv_core::KivGeneralException);
  EXPECT_THAT(LibraryCalls(), IsEmpty());
}

// Run with the partial stand-in first on LD_LIBRARY_PATH.
class KorJtagPartialLibraryTest : public korjtag_test::KorJtagFixture {};

// Needs a run of its own because the dynamic loader takes LD_LIBRARY_PATH from the environment at
// program start. After the failed load Open throws just as if no load had been tried, so the
// functions that were found do not stay usable.
TEST_F(KorJtagPartialLibraryTest, AMissingSymbolFailsTheLoadAndLeavesNothingCallable) {
  std::string name = "korjtag_1";
  kiv_core::KorJTAGDevice device(name, COMMUNICATION_TYPE_JTAG);
  EXPECT_THROW(device.LoadDynamicFunctions(), std::invalid_argument);
  EXPECT_THROW(device.Open(), kiv_core::KivGeneralException);
  EXPECT_THAT(LibraryCalls(), IsEmpty());
}

}  // namespace
