// Reading the simulated adapter's ICMD addresses from a device-information file.
#include <gtest/gtest.h>

#include <fstream>

#include "sim/device.h"
#include "sim/device_data_set.h"
#include "tests/support/temp_tree.h"

namespace {

// Small JSON files written to a temporary directory are parsed and compared value by value, and a
// missing file, a value of the wrong type and malformed text must each be refused. The last test
// ties the data set beside the executable to the simulated device, whose default addresses must
// agree with it.
TEST(DeviceDataSet, ReadsTheSixAddressesOfTheId) {
  test_support::TempTree tree(false);
  const std::string dir = tree.root();
  // The stream is a temporary, destroyed at the end of the statement, so the file is flushed and
  // closed before it is read. The comment inside the JSON means the reader has to accept comments.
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
  // The address is a string instead of a number, and the error has to name the key at fault.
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

TEST(DeviceDataSet, TheSimulatedAdapterIsTheTableEntry) {
  sim::IcmdCrAddresses from_file{};
  std::string error;
  ASSERT_TRUE(sim::ReadIcmdCrAddresses(sim::DataSetDirBesideExecutable(), HW_ID_SIMULATED_ADAPTER,
                                       &from_file, &error))
      << error;
  sim::Device device;
  EXPECT_EQ(device.Peek(sim::kSpaceCr, sim::kHwIdAddress) & 0xFFFF, HW_ID_SIMULATED_ADAPTER);
  const sim::IcmdCrAddresses &a = device.options().icmd.cr;
  EXPECT_EQ(a.cmd_ptr_address, from_file.cmd_ptr_address);
  EXPECT_EQ(a.semaphore_address, from_file.semaphore_address);
  // The mailbox address is the low 24 bits of the command pointer word, hence the mask.
  EXPECT_EQ(device.Peek(sim::kSpaceCr, a.cmd_ptr_address) & 0xFFFFFF,
            device.options().icmd.cr_mailbox_address);

  // A mailbox laid over one of the other words is refused.
  sim::DeviceOptions options;
  // Starting the mailbox 0x100 bytes below the semaphore puts that word inside the mailbox, not at
  // its first address.
  options.icmd.cr_mailbox_address = a.semaphore_address - 0x100;
  EXPECT_THROW(sim::Device bad(options), std::invalid_argument);
}

}  // namespace
