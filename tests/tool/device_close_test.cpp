// The tool's close of a device handle: a handle whose road was lost is told, with the
// device's name, before it is closed; a working one closes silently.
#include <string>

#include "tests/tool/tool_test_support.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tool/device_handle.h"

namespace {

using icmd_test::kConfNode;

class DeviceCloseTest : public icmd_test::IcmdTest {};

TEST_F(DeviceCloseTest, ALostRoadIsToldWithTheDevicesName) {
  struct Case {
    int cause;
    std::string printed;
  };
  const Case cases[] = {
      {MFILE_NOT_LOST, ""},
      {MFILE_LOST_DEVICE, std::string("The device was lost: ") + kConfNode + "\n"},
      {MFILE_LOST_CONNECTION, std::string("The connection to the device was lost: ") + kConfNode + "\n"},
  };
  Adapter();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.cause);
    mfile *handle = mopen(kConfNode);
    ASSERT_NE(handle, nullptr);
    mfile_mark_lost(handle, c.cause);
    EXPECT_EQ(tool_test::Printed([&] { close_device(handle, kConfNode); }), c.printed);
  }
}

}  // namespace
