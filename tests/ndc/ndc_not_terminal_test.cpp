// An "ndc-" name whose node is a character device but no terminal (/dev/null, /dev/zero,
// /dev/full, or any other device that has no line settings) is refused before a byte is
// read from it or written to it, with the "is not" message of the refused nodes, and no
// other road takes the name; the message shows the name's control bytes escaped.
#include <errno.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "kiv_core/device/usb_devices/ndc/NDCDevice.h"
#include "kiv_core/device/zun_device/wrapper/ZunDeviceWrapperC.h"
#include "platform/platform_test.h"
#include "tests/wyrcr/i2c_road_fixture.h"

namespace ndc_not_terminal_test {
namespace {

// A character device without line settings (the seam's hooks refuse TCGETS) that counts
// what is read from it and written to it.
class CountingDevice : public plat_test::DeviceHook {
 public:
  int Open(int) override {
    ++opens;
    return 0;
  }
  ssize_t Read(void *, size_t) override {
    ++reads;
    return 0;
  }
  ssize_t Write(const void *, size_t count) override {
    written += count;
    return static_cast<ssize_t>(count);
  }
  int opens = 0, reads = 0;
  size_t written = 0;
};

class NdcNotTerminalTest : public usb_test::I2cRoadTest {
 protected:
  void SetUp() override {
    I2cRoadTest::SetUp();
    DeviceFactory::RegisterCreator(COMMUNICATION_TYPE_NDC, kiv_core::NDCDevice::Create);
    tree_.Dir("/dev/zun");
  }
  void TearDown() override {
    delete_instance();
    I2cRoadTest::TearDown();
  }

  // Opens `name`, which must be refused with ENOTTY: what the open wrote on standard error.
  std::string Refused(const std::string &name) {
    testing::internal::CaptureStderr();
    errno = 0;
    mfile *h = mopen(name.c_str());
    const int error = errno;
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    if (h) mclose(h);
    EXPECT_EQ(error, ENOTTY) << strerror(error);
    return err;
  }
};

TEST_F(NdcNotTerminalTest, ACharacterDeviceWithoutLineSettingsGetsNoByte) {
  const std::string names[] = {"/dev/zun/ndc-7", "/dev/zun/ndc-\x1b]0;x\x07"};
  const std::string shown[] = {"/dev/zun/ndc-7", "/dev/zun/ndc-\\x1B]0;x\\x07"};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(shown[k]);
    auto device = std::make_shared<CountingDevice>();
    plat_test::AddHook(names[k], device);
    EXPECT_EQ(Refused(names[k]), "-E- " + shown[k] + " is not a terminal device\n");
    EXPECT_EQ(device->opens, 1);
    EXPECT_EQ(device->written, 0u);
    EXPECT_EQ(device->reads, 0);
    EXPECT_EQ(plat_test::OpenHookedDescriptors(), 0u);
    plat_test::RemoveHook(names[k]);
  }
}

// A name that is no character device at all keeps its message, escaped.
TEST_F(NdcNotTerminalTest, ANodeOfAnotherKindKeepsItsMessageEscaped) {
  tree_.File("/dev/zun/ndc-\x1b[2J", "x");
  testing::internal::CaptureStderr();
  errno = 0;
  mfile *h = mopen("/dev/zun/ndc-\x1b[2J");
  const int error = errno;
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(h, nullptr);
  if (h) mclose(h);
  EXPECT_EQ(error, ENODEV);
  EXPECT_EQ(err, "-E- /dev/zun/ndc-\\x1B[2J is not a character device\n");
}

}  // namespace
}  // namespace ndc_not_terminal_test
