// discover_korjtag_devices over a copy of the stand-in D2XX library under the install
// prefix that the configuration file names.
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/korjtag/KorJTAGWrapperC.h"
#include "tests/korjtag/korjtag_fixture.h"

namespace device_listing_test {

using korjtag_test::LogMessages;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The source path by which LogMessages picks this wrapper's lines out of the captured output.
constexpr char kWrapper[] = "kiv_core/device/korjtag/KorJTAGWrapperC";

class KorJtagListingTest : public korjtag_test::KorJtagFixture {
 protected:
  void SetUp() override {
    // Runs first because InstallLibrary works on the tree that the base fixture sets up.
    KorJtagFixture::SetUp();
    InstallLibrary("/opt/kiv", BRENMOOR_STANDIN_FTD2XX);
  }
  // The result, with the messages the listing logged.
  int Discover(std::vector<std::string> *messages) {
    // The environment setting lasts until this function returns, so the log is switched on just
    // for this call.
    kiv_test::PrintLogEnv log("0");
    int result = 0;
    std::string out = kiv_test::CaptureOut([&] { result = discover_korjtag_devices(); });
    *messages = LogMessages(out, kWrapper);
    return result;
  }
};

// Both channels of one dual adapter report the serial number FT4ABC. Each is logged as a device of
// its own, so the log says 2, while the result counts distinct serial numbers and is 1.
TEST_F(KorJtagListingTest, DevicesWithOneSerialNumberCountOnce) {
  env_.Set("FTD2XX_STANDIN_DEVICES", "8|0x6010|0x21|FT4ABC|Dual RS232-HS A;8|0x6010|0x22|FT4ABC|Dual RS232-HS B");
  std::vector<std::string> messages;
  EXPECT_EQ(Discover(&messages), 1);
  EXPECT_THAT(messages, ElementsAre("found 2 KORJTAG devices",
                                    "KORJTAG Dev Index: 0", " Type=0x8", " ID=0x6010", " LocId=0x21",
                                    " Description=Dual RS232-HS A", " SerialNumber=FT4ABC",
                                    "KORJTAG Dev Index: 1", " Type=0x8", " ID=0x6010", " LocId=0x22",
                                    " Description=Dual RS232-HS B", " SerialNumber=FT4ABC"));
  EXPECT_THAT(LibraryCalls(), ElementsAre("FT_CreateDeviceInfoList", "FT_GetDeviceInfoList 2"));
}

// The 16 and 64 characters fill their fields to the last byte, so reading up to a NUL would run
// into whatever follows. The log must show each text at its exact length.
TEST_F(KorJtagListingTest, TextsStopAtTheirFieldsAndTheWalkAtTheNodesAllocated) {
  const std::string serial(16, 'S');       // fills its field: no terminating NUL
  const std::string description(64, 'D');  // the same
  // Counted as one, then listed as two: the second was attached in between.
  env_.Set("FTD2XX_STANDIN_DEVICES", "0x1f|0xA|0x1|" + serial + "|" + description + ";8|0x6010|0x2|OTHER|B");
  // Makes the count say 1 while the list holds two entries. Room was allocated for one node, so a
  // walk that trusted the second number would pass the end of it.
  env_.Set("FTD2XX_STANDIN_COUNTED", "1");
  std::vector<std::string> messages;
  EXPECT_EQ(Discover(&messages), 1);
  EXPECT_THAT(messages, ElementsAre("found 1 KORJTAG devices", "KORJTAG Dev Index: 0", " Type=0x1f", " ID=0xa",
                                    " LocId=0x1", " Description=" + description, " SerialNumber=" + serial));
}

// The library's texts reach the log with their control bytes escaped.
TEST_F(KorJtagListingTest, ListedTextsAreShownEscaped) {
  // A hex escape in C++ runs on through all following hex digits, so each one here is followed by
  // '[' or '|', which end it. The log is expected to show the byte 0x1b as the four characters
  // \x1B.
  env_.Set("FTD2XX_STANDIN_DEVICES", "8|0x6010|0x21|FT\x1b[5m\x07|Dual\x1b[2J A");  // ';' parts devices
  std::vector<std::string> messages;
  EXPECT_EQ(Discover(&messages), 1);
  EXPECT_THAT(messages, ElementsAre("found 1 KORJTAG devices", "KORJTAG Dev Index: 0", " Type=0x8", " ID=0x6010",
                                    " LocId=0x21", " Description=Dual\\x1B[2J A", " SerialNumber=FT\\x1B[5m\\x07"));
}

TEST_F(KorJtagListingTest, AnEmptyOrUnreadableListFindsNothing) {
  struct Case {
    const char *devices;
    const char *statuses;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"", "", {"FT_CreateDeviceInfoList"}},
      // A failing list is not an error: no device is logged.
      {"8|1|1|A|a", "FT_GetDeviceInfoList=4", {"FT_CreateDeviceInfoList", "FT_GetDeviceInfoList 1"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.statuses);
    // Empties the journal so that LibraryCalls gives the calls of this case alone.
    std::filesystem::remove(library_journal_);
    env_.Set("FTD2XX_STANDIN_DEVICES", c.devices);
    env_.Set("FTD2XX_STANDIN_STATUS", c.statuses);
    std::vector<std::string> messages;
    EXPECT_EQ(Discover(&messages), 0);
    // Derives the count from the expected calls: one call means the count was 0 and the list was
    // not fetched, two calls mean one device was counted and then asked for.
    EXPECT_THAT(messages, ElementsAre("found " + std::to_string(c.calls.size() - 1) + " KORJTAG devices"));
    EXPECT_EQ(LibraryCalls(), c.calls);
  }
}

// Each case breaks one step on the way to the library: finding the configuration, finding the
// library, finding its functions, and counting the devices. All of them give -1, unlike a failing
// list, which gives 0.
TEST_F(KorJtagListingTest, FailuresGiveMinusOne) {
  struct Case {
    const char *name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"no configuration file", [&] { std::filesystem::remove(tree_.Real("/etc/kiv/kiv.conf")); }},
      {"no library under the prefix", [&] { Config("kiv_prefix_location=/elsewhere\n"); }},
      {"no list functions",
       [&] {
         InstallLibrary("/partial", BRENMOOR_STANDIN_FTD2XX_PARTIAL);
         Config("kiv_prefix_location=/partial\n");
       }},
      {"the count fails", [&] { env_.Set("FTD2XX_STANDIN_STATUS", "FT_CreateDeviceInfoList=2"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Changes the shared fixture, which is why configuration and status are put back after the
    // call.
    c.arrange();
    std::vector<std::string> messages;
    EXPECT_EQ(Discover(&messages), -1);
    // Restored for the next case.
    Config("kiv_prefix_location=" + prefix_ + "\n");
    env_.Set("FTD2XX_STANDIN_STATUS", "");
    if (std::string(c.name) == "the count fails") {
      EXPECT_THAT(messages, ElementsAre("failed to create KORJTAG DeviceInfo list"));
    }
  }
  // The first three cases fail before a library function is called, so one entry remains for four
  // cases. The journal is not emptied between them.
  EXPECT_THAT(LibraryCalls(), ElementsAre("FT_CreateDeviceInfoList"));  // only the failing count
}

}  // namespace device_listing_test
