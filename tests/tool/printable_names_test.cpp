// Names the tool did not write itself reach standard output escaped: a device name that
// cannot be opened, the group names the device holds, in a listing and in the report of an
// apply that puts the old groups back, and the name given to a destroy the device refuses.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/tool/zva_device_fixture.h"
#include "tool/device_handle.h"
#include "tool/group_logic.h"

namespace printable_names_test {

using namespace tool_test;
using ::testing::HasSubstr;

// ESC ] 0 ; t BEL would set a terminal's title; printable UTF-8 is shown as it is.
const std::string kTitle = "o\x1b]0;t\x07";
const std::string kTitleShown = "o\\x1B]0;t\\x07";
const std::string kUtf8 = "r\xc3\xa9seau";

// 64 HARTs, 4 HART objects, 8 HARTs per group, 2 partitions of up to 4 VHCAs.
constexpr sim::ZvaLimits kLimits{64, 4, 8, 2, 4};
const std::vector<GroupSpec> kOldGroups = {{1, kTitle, {0, 1}}, {2, kUtf8, {4}}};

class PrintableNamesTest : public ZvaDeviceTest {};

TEST_F(PrintableNamesTest, DeviceThatCannotBeOpenedIsNamedEscaped) {
  StartDevice(kLimits);
  const std::string name = "/dev/zun/absent" + kTitle + "\xc2\x9b";
  mfile *handle = reinterpret_cast<mfile *>(1);
  EXPECT_EQ(Printed([&] { handle = open_device(name.c_str(), "Unexpected error: "); }),
            "Unexpected error: Inaccessible/no privileges/invalid device: /dev/zun/absent" + kTitleShown +
                "\\xC2\\x9B\n");
  EXPECT_EQ(handle, nullptr);
}

TEST_F(PrintableNamesTest, ListingShowsTheDevicesNamesEscaped) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  int result = -1;
  const std::string printed = Printed([&] { result = hart_group_query(icmd_test::kConfNode, HART_GROUP_ID_ALL, nullptr); });
  EXPECT_EQ(result, 0);
  EXPECT_THAT(printed, HasSubstr(GroupDetails(1, kTitleShown, {0, 1})));
  EXPECT_THAT(printed, HasSubstr(GroupDetails(2, kUtf8, {4})));
}

// The second creation is refused, so the old groups are put back and named.
TEST_F(PrintableNamesTest, RestoreReportShowsTheOldNamesEscaped) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8, 2 + 2);
  std::string printed;
  EXPECT_EQ(Apply(icmd_test::kConfNode,
                  R"({"hart_groups": [{"name": "a", "range": "10"}, {"name": "b", "range": "11"}]})", &printed),
            -1);
  EXPECT_THAT(printed, HasSubstr("HART group \"" + kTitleShown + "\" (old id: 1) is restored with id: 1\n"));
  EXPECT_THAT(printed, HasSubstr("HART group \"" + kUtf8 + "\" (old id: 2) is restored with id: 2\n"));
  ExpectDeviceGroups(kOldGroups);
}

// The group is found by its name, but the device refuses the destroy.
TEST_F(PrintableNamesTest, RefusedDestroyShowsTheGivenNameEscaped) {
  StartDevice(kLimits);
  Seed(kOldGroups, {});
  device().faults().RegisterStatus(sim::kRegHartGroup, sim::kMethodSet, 8);
  int result = 0;
  const std::string printed =
      Printed([&] { result = hart_group_destroy(icmd_test::kConfNode, 0, kTitle.c_str(), 1); });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(printed, "Failed to destroy group name: \"" + kTitleShown + "\" (group id: 1) with error code: 10a\n");
  ExpectDeviceGroups(kOldGroups);
}

}  // namespace printable_names_test
