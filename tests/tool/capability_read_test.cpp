// The capability read against the simulated adapter, through open, ICMD, the register frame
// and the capability wrapper: the limits it stores, the lines each mode prints, the one GET
// it makes, and its failures.
#include <malloc.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "sim/zva_firmware.h"
#include "tests/tool/tool_test_support.h"
#include "tests/wyrcr/icmd_fixture.h"
#include "tool/utility_functions.h"

namespace capability_read_test {

using tool_test::Printed;

constexpr sim::ZvaLimits kLimits{128, 6, 20, 3, 5};

const std::string kHartsLine = "Max number of ZVA HARTs available to use: 128\n";
const std::string kGroupLines =
    "Max number of ZVA HART groups: 6\n"
    "Max number of ZVA HARTs in one ZVA HART group: 20\n"
    "Max ZVA HART number available to use: 128\n"
    "Max HART group name length is 15 chars\n";
const std::string kPartitionLines =
    "Max number of ZVA HART partitions: 3\n"
    "Max number of VHCAs associated with a single partition: 5\n"
    "Max number of ZVA HART groups: 6\n"
    "Note- an allocation of a partition consumes from the number of ZVA HART *groups* "
    "available to create\n" +
    kHartsLine;

class CapabilityReadTest : public icmd_test::IcmdTest {
 protected:
  void SetUp() override {
    IcmdTest::SetUp();
    reset_hart_tool_state();
    sim::AdapterOptions options;
    options.limits = kLimits;
    Adapter(options);
  }
  void TearDown() override {
    IcmdTest::TearDown();
    reset_hart_tool_state();
  }
  void ExpectLimitsUnset() {
    EXPECT_EQ(max_num_zva_hart, 0);
    EXPECT_EQ(max_num_zva_hart_group, 0);
    EXPECT_EQ(max_num_zva_hart_per_group, 0);
    EXPECT_EQ(max_num_zva_hart_partition, 0);
    EXPECT_EQ(max_num_partition_vhca_id, 0);
  }
};

TEST_F(CapabilityReadTest, StoresTheLimitsAndPrintsTheLinesOfItsMode) {
  const struct {
    int mode;
    std::string printed;
  } cases[] = {{0, ""}, {1, kHartsLine}, {2, kGroupLines}, {3, kPartitionLines}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    reset_hart_tool_state();
    device().journal().Clear();
    int result = 1;
    EXPECT_EQ(Printed([&] { result = extract_nic_cap_ext_reg(icmd_test::kConfNode, c.mode); }),
              c.printed);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(max_num_zva_hart, 128);
    EXPECT_EQ(max_num_zva_hart_group, 6);
    EXPECT_EQ(max_num_zva_hart_per_group, 20);
    EXPECT_EQ(max_num_zva_hart_partition, 3);
    EXPECT_EQ(max_num_partition_vhca_id, 5);
    // One GET of the capability register, asking for the Zva group.
    const auto registers = device().journal().Registers();
    ASSERT_EQ(registers.size(), 1u);
    EXPECT_EQ(registers[0].reg_id, sim::kRegNicCapExt);
    EXPECT_EQ(registers[0].method, sim::kMethodGet);
    ASSERT_EQ(registers[0].image.size(), sim::kNicCapExtBytes);
    EXPECT_EQ(registers[0].image[0] << 8 | registers[0].image[1], sim::kZvaCapGroup);
    ExpectSemaphoresFree();
  }
}

TEST_F(CapabilityReadTest, DeviceThatCannotBeOpened) {
  int result = 0;
  EXPECT_EQ(Printed([&] { result = extract_nic_cap_ext_reg("/dev/zun/absent_pciconf0", 2); }),
            "Inaccessible/no privileges/invalid device: /dev/zun/absent_pciconf0\n");
  EXPECT_EQ(result, -1);
  ExpectLimitsUnset();
  EXPECT_TRUE(device().journal().Registers().empty());
}

TEST_F(CapabilityReadTest, RefusedReadPrintsItsCodeInHexadecimal) {
  // Register status 7 (bad parameter) folds into code 265.
  device().faults().RegisterStatus(sim::kRegNicCapExt, sim::kMethodGet, 7);
  int result = 0;
  EXPECT_EQ(Printed([&] { result = extract_nic_cap_ext_reg(icmd_test::kConfNode, 3); }),
            "Failed to access register with code: 109\n");
  EXPECT_EQ(result, -1);
  ExpectLimitsUnset();
  ExpectSemaphoresFree();
}

TEST_F(CapabilityReadTest, LargeMalformedDeviceInformationFile) {
  // The adapter's own file, not JSON and larger than 128 KiB: the command fails as it does
  // for any unreadable database, and the device is left free. A fixed threshold returns
  // such blocks to the system when freed, so that a text freed too early is a crash.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  char name[32];
  snprintf(name, sizeof name, "/opt/kiv/json/0x%x.json", device().options().hw_id);
  tree_.File(name, "{\"x\": [" + std::string(200 * 1024, ' ') + "x]}");
  tree_.File("/etc/kiv/kiv.conf", "kiv_prefix_location=/opt\ndevice_info=/kiv\n");
  std::string printed;
  EXPECT_EQ(tool_test::RunToolCommand({"hart_group", "info", "-d", icmd_test::kConfNode}, &printed), -1);
  EXPECT_EQ(printed, "Failed to access register with code: 207\n");
  ExpectLimitsUnset();
  ExpectSemaphoresFree();
}

TEST_F(CapabilityReadTest, InfoCommandsFromTheCommandLine) {
  const struct {
    std::vector<std::string> args;
    std::string printed;
  } cases[] = {
      {{"hart_group", "info", "-d", icmd_test::kConfNode}, kGroupLines},
      {{"partition", "info", "--zva_device", icmd_test::kConfNode}, kPartitionLines},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::string printed;
    EXPECT_EQ(tool_test::RunToolCommand(c.args, &printed), 0);
    EXPECT_EQ(printed, c.printed);
  }
}

}  // namespace capability_read_test
