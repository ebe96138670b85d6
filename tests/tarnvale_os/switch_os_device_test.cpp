// The switch-OS device object: the software ID from the name, the order in which its two
// backends are built and torn down, and the largest register it accepts.
#include <gmock/gmock.h>

#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSDevice.h"
#include "kiv_core/device/tarnvale_os/TarnvaleOSDeviceWrapperC.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/tarnvale_os/switch_os_fixture.h"

namespace switch_os_test {
namespace {

using SwitchOsDevice = SwitchOsTest;

TEST_F(SwitchOsDevice, SoftwareIdIsTheLowByteOfTheDecimalAfterTheFirstMarker) {
  struct Case {
    const char *name;
    unsigned char id;
  } cases[] = {
      {"pexosw-3", 3},
      {"pexosw-3_abc", 3},
      {"pexosw- 3", 3},
      {"/dev/x/pexosw-7", 7},
      {"pexosw-5pexosw-9", 5},
      {"pexosw-256", 0},
      {"pexosw-300", 44},
      {"pexosw--1", 255},
      {"pexosw-0x10", 0},
      {"pexosw-+12", 12},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string name = c.name;
    TarnvaleOSDevice device(name, COMMUNICATION_TYPE_SWITCH_OS);
    EXPECT_EQ(device.GetSoftwareID(), c.id);
  }
}

TEST_F(SwitchOsDevice, NameWithoutANumberFailsBeforeAnyLibraryIsInitialised) {
  for (const char *name : {"pexosw-x", "pexosw-4294967296", "pexosw-", "pexosw-2147483648"}) {
    SCOPED_TRACE(name);
    std::string text = name;
    EXPECT_THROW(TarnvaleOSDevice(text, COMMUNICATION_TYPE_SWITCH_OS), kiv_core::KivGeneralException);
    void *device = reinterpret_cast<void *>(0x1);
    EXPECT_EQ(init_device(name, &device), 0);
    EXPECT_EQ(device, reinterpret_cast<void *>(0x1));
  }
  EXPECT_EQ(RegLog().reg_init, 0);
  EXPECT_EQ(CrLog().cr_init, 0);
  std::string lowest = "pexosw--2147483648";
  EXPECT_EQ(TarnvaleOSDevice(lowest, COMMUNICATION_TYPE_SWITCH_OS).GetSoftwareID(), 0);
}

TEST_F(SwitchOsDevice, EachLibraryIsInitialisedByItsBackendAndDeinitialisedOnce) {
  void *device = nullptr;
  ASSERT_EQ(init_device("pexosw-6", &device), COMMUNICATION_TYPE_SWITCH_OS);
  EXPECT_EQ(RegLog().reg_init, 1);
  EXPECT_EQ(CrLog().cr_init, 1);
  unsigned char image[128] = {};
  int status = 0;
  setenv("HOLLIN_STANDIN_RAW_RESULT", "0", 1);
  ASSERT_EQ(reg_access_get(image, sizeof image, 0xC011, &status, device), 0);
  EXPECT_EQ(RegLog().reg_init, 2);  // again before the access
  EXPECT_EQ(RegLog().reg_deinit, 0);
  EXPECT_EQ(destroy_device(device), 0);
  EXPECT_EQ(RegLog().reg_deinit, 1);
  EXPECT_EQ(CrLog().cr_deinit, 1);
  EXPECT_EQ(RegLog().reg_init, 2);
}

TEST_F(SwitchOsDevice, BothLibrariesLeaveTheProcessWithTheDevice) {
  reg_.Release();
  cr_.Release();
  void *device = nullptr;
  ASSERT_EQ(init_device("pexosw-0", &device), COMMUNICATION_TYPE_SWITCH_OS);
  EXPECT_TRUE(Loaded(TARNVALE_OS_REG_ACCESS_LIBRARY));
  EXPECT_TRUE(Loaded(TARNVALE_OS_CR_SPACE_LIBRARY));
  EXPECT_EQ(destroy_device(device), 0);
  EXPECT_FALSE(Loaded(TARNVALE_OS_REG_ACCESS_LIBRARY));
  EXPECT_FALSE(Loaded(TARNVALE_OS_CR_SPACE_LIBRARY));
}

TEST_F(SwitchOsDevice, RegisterInitialisationFailureCreatesNoDevice) {
  setenv("HOLLIN_STANDIN_INIT_RESULT", "1", 1);
  void *device = nullptr;
  EXPECT_EQ(init_device("pexosw-0", &device), 0);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(RegLog().reg_init, 1);
  EXPECT_EQ(RegLog().reg_deinit, 0);  // a library that never started is not stopped
  EXPECT_EQ(CrLog().cr_init, 0);      // the configuration-space backend is never built
}

TEST_F(SwitchOsDevice, MaximumRegisterSizeComesFromTheLibrarysWordCount) {
  std::string name = "pexosw-9";
  TarnvaleOSDevice device(name, COMMUNICATION_TYPE_SWITCH_OS);
  struct Case {
    const char *result, *words;
    int bytes;
  } cases[] = {
      {nullptr, nullptr, 768},  // the stand-in's 192 words
      {"0", "0", 0},            // no register fits (not the default)
      {"0", "1", 4},
      // A count whose bytes do not fit an int stays at the largest whole word that does,
      // never a size that wrapped to something small or negative.
      {"0", "0x40000000", 0x7FFFFFFC},
      {"0", "0xFFFFFFFF", 0x7FFFFFFC},
      {"1", "100", 44},  // a failing call gives the default whatever the count
      {"-1", "0", 44},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.result ? c.result : "default");
    if (c.result) setenv("HOLLIN_STANDIN_MAX_SIZE_RESULT", c.result, 1);
    if (c.words) setenv("HOLLIN_STANDIN_MAX_SIZE_WORDS", c.words, 1);
    EXPECT_EQ(get_register_maximum_size(static_cast<kiv_core::Device *>(&device)), c.bytes);
  }
  EXPECT_EQ(RegLog().max_size_calls, 7);  // asked anew every time
  EXPECT_EQ(RegLog().max_size_software_id, 9);
  EXPECT_EQ(get_register_maximum_size(nullptr), 44);
}

// Variant: the register library has no size function.
using SwitchOsWithoutMaxSize = SwitchOsTest;

TEST_F(SwitchOsWithoutMaxSize, MaximumRegisterSizeIs44) {
  void *device = nullptr;
  ASSERT_EQ(init_device("pexosw-1", &device), COMMUNICATION_TYPE_SWITCH_OS);
  EXPECT_EQ(get_register_maximum_size(device), 44);
  EXPECT_EQ(RegLog().max_size_calls, 0);
  destroy_device(device);
}

// Variant: the register library lacks the required raw access.
using SwitchOsWithoutRawAccess = SwitchOsTest;

TEST_F(SwitchOsWithoutRawAccess, DeviceIsNotCreated) {
  void *device = nullptr;
  EXPECT_EQ(init_device("pexosw-1", &device), 0);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(RegLog().reg_init, 0);  // the symbols are resolved before the library starts
  EXPECT_EQ(CrLog().cr_init, 0);
}

// Variant: the configuration-space library reports no CR-space access.
using SwitchOsCrInitFailing = SwitchOsTest;

TEST_F(SwitchOsCrInitFailing, RegisterLibraryIsDeinitialisedAgain) {
  void *device = nullptr;
  EXPECT_EQ(init_device("pexosw-1", &device), 0);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(RegLog().reg_init, 1);
  EXPECT_EQ(RegLog().reg_deinit, 1);
  EXPECT_EQ(CrLog().cr_init, 1);
  EXPECT_EQ(CrLog().cr_deinit, 0);
  std::string name = "pexosw-1";
  try {
    TarnvaleOSDevice failing(name, COMMUNICATION_TYPE_SWITCH_OS);
    ADD_FAILURE() << "constructed";
  } catch (const kiv_core::KivGeneralException &e) {
    EXPECT_STREQ(e.what(), "CR Space access is unsupported\n");
    EXPECT_EQ(e.GetErrorCode(), 0);
  }
}

}  // namespace
}  // namespace switch_os_test
