// The tool's close of a device handle: a handle whose road was lost, or whose device left a
// register access unanswered, is told with the device's name before it is closed; a
// working one closes silently.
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
    bool unanswered;
    std::string printed;
  };
  const std::string lost_device = std::string("The device was lost: ") + kConfNode + "\n";
  const Case cases[] = {
      {MFILE_NOT_LOST, false, ""},
      {MFILE_LOST_DEVICE, false, lost_device},
      {MFILE_LOST_CONNECTION, false, std::string("The connection to the device was lost: ") + kConfNode + "\n"},
      {MFILE_NOT_LOST, true, std::string("The device does not answer: ") + kConfNode + "\n"},
      // A lost road says more than an unanswered access: it alone is told.
      {MFILE_LOST_DEVICE, true, lost_device},
  };
  Adapter();
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cause << (c.unanswered ? " unanswered" : ""));
    mfile *handle = mopen(kConfNode);
    ASSERT_NE(handle, nullptr);
    mfile_mark_lost(handle, c.cause);
    handle->unanswered = c.unanswered ? 1 : 0;
    EXPECT_EQ(tool_test::Printed([&] { close_device(handle, kConfNode); }), c.printed);
  }
}

}  // namespace
