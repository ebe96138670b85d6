// Tests of the zun device object: its singleton states and comparisons within a series.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/zun_device/ZunDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/kiv_core/device_info_fixture.h"
#include "tests/kiv_core/kiv_test_env.h"

namespace {

using kiv_core::ZunDevice;

class ZunDeviceTest : public kiv_test::DeviceInfoTest {
 protected:
  // The two parts join into the prefix of the directory /opt/kiv/json, where Model puts its files.
  void SetUp() override { Configure("/opt", "/kiv"); }
  // A file for the id with its series and index.
  void Model(unsigned id, const std::string &series, int index) {
    // The same hex text serves as the id of the entry and as the device name. Calling Model again
    // for an id, as the comparison test does with 0x40, has to replace the earlier entry.
    std::string text = "0x" + (std::stringstream() << std::hex << id).str();
    Entry("/opt/kiv/json", text,
          R"({"general_info": {"device_name": ")" + text + R"(", "series": ")" + series +
              R"(", "series_index": )" + std::to_string(index) + "}}");
  }
};

TEST_F(ZunDeviceTest, SingletonStates) {
  Model(0x10, "s", 1);
  Model(0x20, "s", 2);
  EXPECT_THROW(ZunDevice::GetInstance(), kiv_core::KivGeneralException);
  ZunDevice::DeleteInstance();  // nothing to delete

  auto &holder = ZunDevice::CreateInstance(0x10u);
  ASSERT_TRUE(holder);
  auto &again = ZunDevice::CreateInstance(0x20u);  // kept: the first id stays current
  // CreateInstance returns a reference to the one holder, so the addresses are compared and not
  // the devices.
  EXPECT_EQ(&holder, &again);
  EXPECT_EQ(ZunDevice::GetInstance()->GetDeviceInfo()->GetDeviceHwIDAsString(), "0x10");

  ZunDevice::DeleteInstance();
  // Written out instead of EXPECT_THROW because the text of the exception is checked too,
  // including its final newline.
  try {
    ZunDevice::GetInstance();
    FAIL() << "no exception";
  } catch (const kiv_core::KivGeneralException &error) {
    EXPECT_STREQ(error.what(), "Zun Device not allocated\n");
  }
  ZunDevice::CreateInstance(std::string("0x20"));
  EXPECT_EQ(ZunDevice::GetInstance()->GetDeviceInfo()->GetDeviceHwIDAsString(), "0x20");
  ZunDevice::DeleteInstance();

  EXPECT_THROW(ZunDevice::CreateInstance(0x30u), kiv_core::KivGeneralException);  // no file
  // A creation that failed must leave no half-made device behind as the current one.
  EXPECT_THROW(ZunDevice::GetInstance(), kiv_core::KivGeneralException);
}

// Both comparisons include equality, so index 5 against Marlin3's 5 is above and below at once,
// while index 2 is just below. Names match without regard to case, but a different series or an
// unknown name answers false to both.
TEST_F(ZunDeviceTest, AboveAndBelowCompareWithinOneSeries) {
  struct Case {
    const char *series;
    int index;
    const char *name;
    bool above, below;
  };
  // The named model: marlin3, series "marlin", index 5.
  const Case cases[] = {
      {"marlin", 2, "Marlin3", false, true},
      {"marlin", 5, "MARLIN3", true, true},
      {"marlin", 7, "marlin3", true, false},
      {"marlin", -1, "marlin3", true, false},  // compares as the largest index
      {"halcyon", 5, "marlin3", false, false},
      {"marlin", 5, "marlin 3", false, false},  // not in the map
      {"marlin", 5, "tessera99", false, false},
  };
  Model(HW_ID_MARLIN3, "marlin", 5);
  for (const Case &c : cases) {
    Model(0x40, c.series, c.index);
    ZunDevice::CreateInstance(0x40u);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ZunDevice::GetInstance()->IsAbove(c.name), c.above);
    EXPECT_EQ(ZunDevice::GetInstance()->IsBelow(c.name), c.below);
    // Without this the next CreateInstance would keep the device of this case and its old series
    // and index.
    ZunDevice::DeleteInstance();
  }
}

TEST_F(ZunDeviceTest, UnknownFamilyNameIsLoggedAsPassed) {
  kiv_test::PrintLogEnv env("0");
  Model(0x40, "marlin", 1);
  ZunDevice::CreateInstance(0x40u);
  std::string out = kiv_test::CaptureOut([] { EXPECT_FALSE(ZunDevice::GetInstance()->IsAbove("Marlin 3")); });
  // The name is logged with the capital M the caller passed, even though the lookup ignores case.
  EXPECT_NE(out.find("| name doesnt exist in device map: Marlin 3\n"), std::string::npos) << out;
}

}  // namespace
