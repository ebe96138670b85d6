// A JTAG device name opened by the device access library: its words travel through the
// access script's store, its device object is the JTAG device, and it has no block access.
#include <errno.h>
#include <string.h>

#include <filesystem>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kiv_core/device/korjtag/KorJTAGDevice.h"
#include "tests/korjtag/korjtag_fixture.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_err.h"
#include "wyrcr/wyrcr_reg_access.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class KorJtagHandleTest : public korjtag_test::KorJtagFixture {};

TEST_F(KorJtagHandleTest, WordsRoundTripThroughTheScriptStore) {
  mfile *h = mopen("korjtag_2");
  ASSERT_NE(h, nullptr) << strerror(errno);
  EXPECT_EQ(h->access_type, ACCESS_TYPE_JTAG);
  EXPECT_EQ(h->jtag_index, 2u);
  auto *device = static_cast<kiv_core::KorJTAGDevice *>(h->device);
  ASSERT_NE(dynamic_cast<kiv_core::KorJTAGDevice *>(device), nullptr);
  EXPECT_EQ(device->GetFtdiIndex(), 2u);

  EXPECT_EQ(mwrite4(h, 0x100, 0xCAFEF00D), 4);
  uint32_t value = 0;
  EXPECT_EQ(mread4(h, 0x100, &value), 4);
  EXPECT_EQ(value, 0xCAFEF00Du);
  EXPECT_EQ(Store(), "2 256 3405705229\n");

  Seed(2, 0xF0014, std::to_string(0x0003A2DCu));
  uint32_t id = 0;
  EXPECT_EQ(read_device_id(h, &id), 4);
  EXPECT_EQ(id, 0xA2DCu);
  EXPECT_THAT(ScriptRuns(), ElementsAre(R"(["-d", "2", "-w", "3405705229", "-a", "256"])",
                                        R"(["-d", "2", "-r", "-a", "256"])", R"(["-d", "2", "-r", "-a", "983060"])"));
  EXPECT_EQ(mclose(h), 0);
}

TEST_F(KorJtagHandleTest, AFailedScriptAccessIsAnIoError) {
  mfile *h = mopen("korjtag_0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  env_.Set("KORDV_STANDIN_FAULT", "error_text");
  env_.Set("KIV_DEBUG", "1");
  testing::internal::CaptureStderr();
  uint32_t value = 0;
  errno = 0;
  int read = mread4(h, 0x100, &value);
  int read_errno = errno;
  errno = 0;
  int write = mwrite4(h, 0x100, 1);
  int write_errno = errno;
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read, 0);
  EXPECT_EQ(read_errno, EIO);
  EXPECT_EQ(write, 0);
  EXPECT_EQ(write_errno, EIO);
  EXPECT_THAT(err, HasSubstr("korjtag read4 failed with rc 0\n"));
  EXPECT_THAT(err, HasSubstr("korjtag write4 failed with rc 0\n"));
  EXPECT_EQ(mclose(h), 0);
}

// Every word runs the script that the configuration places: without the file or its key
// the open fails and says which is missing, whatever the environment, before anything runs.
TEST_F(KorJtagHandleTest, OpenWithoutTheScriptsConfigurationSaysWhatIsMissing) {
  const struct {
    const char *what;
    const char *config;  // null: no configuration file
    const char *reason;
  } cases[] = {
      {"no file", nullptr, "Failed to open KIV configuration file: /etc/kiv/kiv.conf"},
      {"no key", "kiv_lib_location=/opt/kiv\n",
       "Following field not found in KIV configuration file: kiv_prefix_location"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.config)
      Config(c.config);
    else
      std::filesystem::remove(tree_.Real("/etc/kiv/kiv.conf"));
    testing::internal::CaptureStderr();
    errno = 0;
    mfile *h = mopen("korjtag_0");
    const int open_errno = errno;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(h, nullptr);
    if (h) mclose(h);
    EXPECT_EQ(open_errno, ENOENT);
    EXPECT_EQ(err, std::string("-E- korjtag_0: the configuration does not place the JTAG access script "
                               "(kiv_prefix_location in /etc/kiv/kiv.conf): ") +
                       c.reason + "\n");
    EXPECT_THAT(ScriptRuns(), ::testing::IsEmpty());
  }
}

// A register access on a handle whose script cannot read the device id fails by the road
// (0x200), never as a register too large (269): the limit was not learnt, and it is
// learnt once the script answers again.
TEST_F(KorJtagHandleTest, RegisterAccessWhoseDeviceIdReadFailsFailsByTheRoad) {
  mfile *h = mopen("korjtag_0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  Config("kiv_prefix_location=/empty\n");  // the script is gone
  uint8_t image[128] = {};
  int status = -1;
  EXPECT_EQ(maccess_reg(h, 0xC011, REG_ACCESS_METHOD_GET, image, sizeof image, sizeof image, sizeof image, &status),
            ME_ICMD_STATUS_CR_FAIL);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), 0u);
  EXPECT_EQ(h->icmd_support, static_cast<uint32_t>(WYRCR_ICMD_SUPPORT_UNKNOWN));

  Config("kiv_prefix_location=" + prefix_ + "\n");
  Seed(0, 0xF0014, std::to_string(0x0003A2DCu));
  EXPECT_EQ(mget_max_reg_size(h, REG_ACCESS_METHOD_GET), static_cast<uint32_t>(WYRCR_MAX_REG_SIZE_ICMD));
  EXPECT_EQ(mclose(h), 0);
}

TEST_F(KorJtagHandleTest, BlocksMoveNothing) {
  mfile *h = mopen("korjtag_0");
  ASSERT_NE(h, nullptr) << strerror(errno);
  uint32_t block[4] = {};
  errno = 0;
  EXPECT_EQ(mread4_block(h, 0, block, sizeof block), 0);
  EXPECT_EQ(errno, EPERM);
  errno = 0;
  EXPECT_EQ(mwrite4_block(h, 0, block, sizeof block), 0);
  EXPECT_EQ(errno, EPERM);
  EXPECT_THAT(ScriptRuns(), ::testing::IsEmpty());
  EXPECT_EQ(mclose(h), 0);
}

}  // namespace
