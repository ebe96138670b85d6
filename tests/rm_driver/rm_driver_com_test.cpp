// Construction of the GPU switch-driver device: the switch and module taken from the name,
// the switch picked from the driver's list, the cable node files, and every failure path
// (what is logged, what is thrown, what is released).
#include <gmock/gmock.h>

#include <algorithm>
#include <stdexcept>

#include "kiv_core/device/DeviceWrapperC.h"
#include "kiv_core/device/rm_driver_device/RMDriverDevice.h"
#include "kiv_core/kiv_core_utils/KivGeneralException.h"
#include "tests/rm_driver/rm_driver_fixture.h"

namespace rm_driver_test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using RmDriverCom = RmDriverTest;

constexpr char kKorL[] = "Failed to create KorL object\n";

// The module byte of the packet that a one-byte GET sends, or "" when none is sent.
std::string ModuleSent(const std::vector<std::string> &journal) {
  for (const std::string &line : journal) {
    size_t at = line.find(" module=");
    if (line.rfind("control cmis", 0) == 0 && at != std::string::npos)
      return line.substr(at + 8, line.find(' ', at + 1) - at - 8);
  }
  return "";
}

TEST_F(RmDriverCom, NameGivesTheSwitchAndTheModuleWhereverTheMarkersStand) {
  setenv("KORSWITCH_STANDIN_SWITCHES", "3,7,12", 1);
  struct Case {
    const char *name;
    const char *opened;  // journal line of the switch opened
    const char *module;  // module of the packet sent, "" when the access is refused
  } cases[] = {
      {"tarpon-3_cable_1", "create_device entry=0", "1"},
      {"x_cable_2_tarpon-7", "create_device entry=1", "2"},
      {"tarpon-12", "create_device entry=2", ""},
      {"tarpon- +7_cable_-1", "create_device entry=1", "255"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ClearJournal();
    std::string name = c.name;
    RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER);
    EXPECT_THAT(Journal(), Contains(c.opened));
    uint32_t mcia[37] = {};
    int status = 0;
    device.AccessRegisterGet(mcia, sizeof mcia, 0x9014, status);
    EXPECT_EQ(ModuleSent(Journal()), c.module);
  }
}

TEST_F(RmDriverCom, BadNumberInTheNameFailsAsTheConversionDoesBeforeAnyLibraryCall) {
  for (const char *name : {"tarpon-x", "tarpon-", "tarpon-3_cable_z"}) {
    std::string text = name;
    EXPECT_THROW(RMDriverDevice(text, COMMUNICATION_TYPE_GPU_DRIVER), std::invalid_argument) << name;
  }
  std::string huge = "tarpon-2147483648";
  EXPECT_THROW(RMDriverDevice(huge, COMMUNICATION_TYPE_GPU_DRIVER), std::out_of_range);
  EXPECT_TRUE(Journal().empty());
  EXPECT_FALSE(IsLoaded(LibraryFile()));
  void *device = reinterpret_cast<void *>(0x1);
  EXPECT_EQ(init_device("tarpon-x", &device), 0);
  EXPECT_EQ(device, reinterpret_cast<void *>(0x1));
}

TEST_F(RmDriverCom, FirstListedSwitchWithThePhysicalIdIsOpened) {
  setenv("KORSWITCH_STANDIN_SWITCHES", "5,3,3", 1);
  std::string name = "tarpon-3";
  {
    RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER);
    EXPECT_THAT(Journal(), Contains("create_device entry=1"));
  }
  // The destructor frees the handle it opened, and the library leaves the process.
  EXPECT_EQ(Journal().back(), "free_device entry=1");
  EXPECT_FALSE(IsLoaded(LibraryFile()));
}

// Every failure of the library, the list or the switch is logged with its own message and
// thrown as "Failed to create KorL object"; the open switch and the library are released.
TEST_F(RmDriverCom, LibraryFailuresBecomeTheKorLFailureAndReleaseEverything) {
  struct Case {
    const char *scenario;
    std::vector<std::pair<const char *, const char *>> environment;
    const char *logged;
    bool opened;  // the switch was open when the failure came
  } cases[] = {
      {"list refused", {{"KORSWITCH_STANDIN_FAIL", "get_devices"}}, "korswitch_api_get_devices() failed, korstatus number: 87", false},
      {"empty list", {{"KORSWITCH_STANDIN_COUNT", "0"}}, "No matching korswitch device found, physId = 3", false},
      // The count is taken as 64: nothing past the list is read.
      {"count above 64", {{"KORSWITCH_STANDIN_SWITCHES", "4"}, {"KORSWITCH_STANDIN_COUNT", "1000"}}, "No matching korswitch device found, physId = 3", false},
      {"open refused", {{"KORSWITCH_STANDIN_FAIL", "create_device"}, {"KORSWITCH_STANDIN_RESULT", "-5"}}, "korswitch_api_create_device() failed, korstatus number: -5", false},
      {"presence refused", {{"KORSWITCH_STANDIN_FAIL", "presence"}, {"KORL_CREATE_CABLES", ""}}, "IOCTL_KORSWITCH_CCI_CMIS_PRESENCE failed", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.scenario);
    for (const auto &[variable, value] : c.environment) setenv(variable, value, 1);
    ClearJournal();
    std::string name = "tarpon-3";
    std::string thrown;
    std::string out = ErrorsAndOutput([&] {
      try {
        RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER);
      } catch (const kiv_core::KivGeneralException &error) {
        thrown = error.what();
      }
    });
    EXPECT_EQ(thrown, kKorL);
    const size_t step = out.find(c.logged);
    ASSERT_NE(step, std::string::npos) << out;
    EXPECT_NE(out.find("Failed to create KorL object", step), std::string::npos) << out;
    const std::vector<std::string> journal = Journal();
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "free_device entry=0"), c.opened ? 1 : 0);
    EXPECT_FALSE(IsLoaded(LibraryFile()));
    for (const auto &[variable, value] : c.environment) unsetenv(variable);
  }
}

TEST_F(RmDriverCom, MissingLibraryIsTheKorLFailureButAMissingSymbolIsNot) {
  std::string name = "tarpon-3";
  std::string library = tree_.Real(kLibraryPath);
  ASSERT_EQ(unlink(library.c_str()), 0);
  std::string out = ErrorsAndOutput([&] {
    EXPECT_THROW(RMDriverDevice(name, COMMUNICATION_TYPE_GPU_DRIVER), kiv_core::KivGeneralException);
  });
  EXPECT_THAT(out, HasSubstr("Failed to load the shared library: " + std::string(kLibraryPath)));
  EXPECT_THAT(out, HasSubstr("Failed to create KorL object"));

  // Some other library at the path: its symbols are missing.
  plugin_test::Install(tree_, kLibraryPath, BRENMOOR_STANDIN_CORDLET);
  out = ErrorsAndOutput(
      [&] { EXPECT_THROW(RMDriverDevice(name, COMMUNICATION_TYPE_GPU_DRIVER), std::invalid_argument); });
  EXPECT_THAT(out, Not(HasSubstr("KorL")));
  EXPECT_FALSE(IsLoaded(LibraryFile()));
}

TEST_F(RmDriverCom, CableFilesOnlyOnRequestOnePerPresentModule) {
  setenv("KORSWITCH_STANDIN_PRESENCE", "0x5", 1);
  std::string name = "tarpon-3";
  std::string out = ErrorsAndOutput([&] { RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER); });
  EXPECT_EQ(out, "");
  EXPECT_THAT(Journal(), Not(Contains("control presence length=24")));
  EXPECT_FALSE(tree_.Exists("/dev/zun/tarpon-3_cable_0"));

  setenv("KORL_CREATE_CABLES", "", 1);
  tree_.File("/dev/zun/tarpon-3_cable_0", "left over");
  out = ErrorsAndOutput([&] { RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER); });
  EXPECT_EQ(out, "Added 2 tarpon cable devices connected to tarpon-3\n");
  EXPECT_THAT(Journal(), Contains("control presence length=24"));
  EXPECT_EQ(tree_.Read("/dev/zun/tarpon-3_cable_0"), "");
  EXPECT_EQ(tree_.Read("/dev/zun/tarpon-3_cable_2"), "");
  EXPECT_FALSE(tree_.Exists("/dev/zun/tarpon-3_cable_1"));

  setenv("KORSWITCH_STANDIN_PRESENCE", "0", 1);
  out = ErrorsAndOutput([&] { RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER); });
  EXPECT_EQ(out, "");
}

// The name is the user's: the cable line shows its control bytes escaped.
TEST_F(RmDriverCom, CableLineShowsTheNameEscaped) {
  setenv("KORSWITCH_STANDIN_PRESENCE", "0x1", 1);
  setenv("KORL_CREATE_CABLES", "", 1);
  std::string name = "tarpon-3\x1b]0;t\x07\xc2\x9b";
  const std::string out = ErrorsAndOutput([&] { RMDriverDevice device(name, COMMUNICATION_TYPE_GPU_DRIVER); });
  EXPECT_EQ(out, "Added 1 tarpon cable devices connected to tarpon-3\\x1B]0;t\\x07\\xC2\\x9B\n");
}

TEST_F(RmDriverCom, NameWithASlashMakesNoFileOutsideTheCableDirectory) {
  setenv("KORSWITCH_STANDIN_PRESENCE", "0x1", 1);
  setenv("KORL_CREATE_CABLES", "1", 1);
  tree_.File("/dev/tarpon-3_cable_0", "keep");
  std::string name = "../tarpon-3";
  std::string out = ErrorsAndOutput([&] {
    EXPECT_THROW(RMDriverDevice(name, COMMUNICATION_TYPE_GPU_DRIVER), kiv_core::KivGeneralException);
  });
  EXPECT_THAT(out, HasSubstr("Failed to create new cable file: /dev/zun/../tarpon-3_cable_0"));
  EXPECT_EQ(tree_.Read("/dev/tarpon-3_cable_0"), "keep");
  EXPECT_THAT(Journal(), Contains("free_device entry=0"));
}

TEST_F(RmDriverCom, WordAccessIsNotOffered) {
  void *device = nullptr;
  ASSERT_EQ(init_device("tarpon-3", &device), COMMUNICATION_TYPE_GPU_DRIVER);
  unsigned word = 0;
  std::string out = ErrorsAndOutput([&] {
    EXPECT_EQ(config_space_access_read(0, 4, &word, device), -1);
    EXPECT_EQ(config_space_access_write(0, 4, &word, device), -1);
  });
  EXPECT_THAT(out, HasSubstr("Cr-Space Read is not implemented for RMDriver Device!"));
  EXPECT_THAT(out, HasSubstr("Cr-Space Write is not implemented for RMDriver Device!"));
  EXPECT_EQ(destroy_device(device), 0);
}

}  // namespace
}  // namespace rm_driver_test
