// Reading the simulated adapter's ICMD addresses from a device-information file.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/device_data_set.h"
#include "tests/support/temp_tree.h"

namespace {

TEST(DeviceDataSet, ReadsTheSixAddressesOfTheId) {
  test_support::TempTree tree(false);
  const std::string dir = tree.root();
  std::ofstream(dir + "/0x2b0.json") << R"({
    // another id's entry in the same file is ignored
    "0x2b1": {"wyrcr_icmd_info": {}},
    "0x2b0": {"general_info": {"name": "sim"},
              "wyrcr_icmd_info": {"cmd_ptr_address": 987136, "semaphore_address": 987144,
                                  "static_cfg_not_done_address": 987148,
                                  "static_cfg_not_done_offset": 31,
                                  "version_bit_offset": 24, "version_address": 987140}}})";
  sim::IcmdCrAddresses a{};
  std::string error;
  ASSERT_TRUE(sim::ReadIcmdCrAddresses(dir, 0x2b0, &a, &error)) << error;
  EXPECT_EQ(a.cmd_ptr_address, 987136u);
  EXPECT_EQ(a.semaphore_address, 987144u);
  EXPECT_EQ(a.static_cfg_not_done_address, 987148u);
  EXPECT_EQ(a.static_cfg_not_done_offset, 31u);
  EXPECT_EQ(a.version_bit_offset, 24u);
  EXPECT_EQ(a.version_address, 987140u);

  // Each id is read from its own file only.
  EXPECT_FALSE(sim::ReadIcmdCrAddresses(dir, 0x2b1, &a, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos);
  std::ofstream(dir + "/0x2b2.json") << R"({"0x2b2": {"wyrcr_icmd_info": {"cmd_ptr_address": "1"}}})";
  EXPECT_FALSE(sim::ReadIcmdCrAddresses(dir, 0x2b2, &a, &error));
  EXPECT_NE(error.find("cmd_ptr_address"), std::string::npos);
  std::ofstream(dir + "/0x2b3.json") << "{ not json";
  EXPECT_FALSE(sim::ReadIcmdCrAddresses(dir, 0x2b3, &a, &error));
}

TEST(DeviceDataSet, DirectoryIsBesideTheExecutable) {
  std::string dir = sim::DataSetDirBesideExecutable();
  EXPECT_NE(dir.find("/device_info/json"), std::string::npos);
  EXPECT_EQ(dir.front(), '/');
}

}  // namespace
