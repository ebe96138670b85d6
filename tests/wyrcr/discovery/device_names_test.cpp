// Device-name classification: flags of every name form in driver and user-level mode, and
// the recognisers of PCI addresses, RDMA names and network interface names.
#include <stdlib.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/wyrcr.h"

namespace {

using test_support::PciMode;

class DeviceNamesTest : public ::testing::Test {
 protected:
  void SetUp() override { plat_test::ResetCaches(); }
  void TearDown() override {
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }
  void Scene(PciMode mode) { test_support::BuildStandardPciScene(pci_, mode); }

  test_support::TempTree tree_;
  test_support::FakePciTree pci_{tree_};
};

struct FlagCase {
  const char *name;
  uint32_t driver_flags;
  uint32_t user_level_flags;
};

// Every name form, with the flags it gets with the driver present and without it.
const FlagCase kFlagCases[] = {
    {"/dev/zun/wyr4129_pciconf0", MDEVS_PCI_CR, MDEVS_PCI_CR},
    {"/dev/zun/wyr4129_pci_cr0", MDEVS_PCI_CR, MDEVS_PCI_CR},
    {"/dev/zun/wyr4129_pci_ddr0", MDEVS_PCI_DDR, MDEVS_PCI_DDR},
    {"/dev/zun/wyr4129_pci_uar0", MDEVS_PCI_UAR, MDEVS_PCI_UAR},
    {"/dev/zun/wyr7302_pci_cr0", MDEVS_PCI_CR | MDEVS_OLD_CHIP, MDEVS_PCI_CR | MDEVS_OLD_CHIP},
    {"/dev/zun/vtop", MDEVS_MEMORY, MDEVS_MEMORY},
    {"/dev/zun/wyr4129_ppc", MDEVS_PPC, MDEVS_PPC},
    {"/dev/zun/wyr4129_lpc", MDEVS_LPC, MDEVS_LPC},
    {"/dev/zun/wyr4129_livefish", MDEVS_LIVEFISH, MDEVS_LIVEFISH},
    {"/dev/zun/wyr4129_i2cm0", MDEVS_I2C_MASTER, MDEVS_I2C_MASTER},
    {"/dev/zun/wyr4129_i2cm_livefish", MDEVS_I2C_MASTER | MDEVS_LIVEFISH, MDEVS_I2C_MASTER | MDEVS_LIVEFISH},
    {"calbr-1", MDEVS_I2C_MASTER, MDEVS_I2C_MASTER},
    {"calibre-2", MDEVS_I2C_MASTER, MDEVS_I2C_MASTER},
    {"/dev/zun/wyrusb-1", MDEVS_I2C_MASTER, MDEVS_I2C_MASTER},
    {"ndc-0", MDEVS_I2C_MASTER, MDEVS_I2C_MASTER},
    {"korjtag_0", MDEVS_JTAG, MDEVS_JTAG},
    {"dev-i2c-3", MDEVS_DEV_I2C, MDEVS_DEV_I2C},
    {"pexosw-0", MDEVS_SWITCH_OS, MDEVS_SWITCH_OS},
    {"/dev/zun/gbox/gbox_0", MDEVS_GEARBOX, MDEVS_GEARBOX},
    // PCI addresses: remote names outside user-level mode, configuration space inside it.
    {"0000:03:00.0", MDEVS_REMOTE, MDEVS_PCI_CR},
    {"03:00.0", MDEVS_REMOTE, MDEVS_PCI_CR},
    {"pciconf-0001:81:00.0", MDEVS_REMOTE, MDEVS_PCI_CR},
    {"host:1234,0000:03:00.0", MDEVS_REMOTE, MDEVS_REMOTE},
    // A colon replaces whatever step one found, in both modes, when step one found a kind.
    {"host:1234,/dev/zun/wyr4129_pciconf0", MDEVS_REMOTE, MDEVS_REMOTE},
    {"/dev/zun/wyr4129_livefish:1", MDEVS_REMOTE, MDEVS_REMOTE},
    {"pexosw-host:1", MDEVS_REMOTE | MDEVS_SWITCH_OS, MDEVS_PCI_CR | MDEVS_SWITCH_OS},
    {"host:1,lpc", MDEVS_REMOTE | MDEVS_LPC, MDEVS_REMOTE | MDEVS_LPC},
    // In-band names.
    {"lid-5", MDEVS_INBAND, MDEVS_INBAND},
    {"lid-0x1f,x", MDEVS_INBAND, MDEVS_INBAND},
    {"iblid-7", MDEVS_INBAND, MDEVS_INBAND},
    {"ibdr-0,vrn5_0,1", MDEVS_INBAND, MDEVS_INBAND},
    {"host:1,lid-5", MDEVS_REMOTE | MDEVS_INBAND, MDEVS_REMOTE | MDEVS_INBAND},
    {"lid-", 0, 0},
    {"lid-abc", 0, 0},
    {"lid-,5", 0, 0},
    {"lid-5x", 0, 0},
    // Cables, cable chips and retimers replace every other bit; the last that matches wins.
    {"wyr4129_pciconf0_cable_1", MDEVS_CABLE, MDEVS_CABLE},
    {"host:1,wyr4129_pciconf0_cable", MDEVS_CABLE, MDEVS_CABLE},
    {"wyr4129_pciconf0_vw1_0", MDEVS_CABLE_CHIP, MDEVS_CABLE_CHIP},
    {"wyr4129_pciconf0_cable_rt1", MDEVS_RETIMER, MDEVS_RETIMER},
    {"wyrusb-1_vw2_rt1", MDEVS_RETIMER, MDEVS_RETIMER},
    // Names that carry no kind.
    {"vrn5_0", 0, 0},
    {"rdma-vrn5_0", 0, 0},
    {"net-ens3f0np0", 0, 0},
    {"", 0, 0},
};

TEST_F(DeviceNamesTest, FlagsOfEveryNameFormInBothModes) {
  for (PciMode mode : {PciMode::kDriver, PciMode::kUserLevel}) {
    test_support::TempTree tree;
    test_support::FakePciTree pci(tree);
    test_support::BuildStandardPciScene(pci, mode);
    plat_test::ResetCaches();
    bool driver = mode == PciMode::kDriver;
    ASSERT_EQ(check_ul_mode(), driver ? 0 : 1);
    for (const FlagCase &c : kFlagCases) {
      EXPECT_EQ(get_device_flags(c.name), driver ? c.driver_flags : c.user_level_flags)
          << "name \"" << c.name << "\" in " << (driver ? "driver" : "user-level") << " mode";
    }
  }
  EXPECT_EQ(get_device_flags(nullptr), 0u);
}

TEST_F(DeviceNamesTest, UserLevelModeNeedsAMakerDeviceAndIsComputedOnce) {
  // No driver nodes and no sysfs device of the maker: no user-level mode either.
  EXPECT_EQ(check_ul_mode(), 0);
  plat_test::ResetCaches();

  Scene(PciMode::kUserLevel);
  EXPECT_EQ(check_ul_mode(), 1);
  // A driver node appearing later does not change the remembered answer...
  pci_.AddDriverNode("wyr4129_pciconf0", "domain:bus:dev.fn=0000:03:00.0\n");
  EXPECT_EQ(check_ul_mode(), 1);
  // ...until the process-wide caches are emptied.
  plat_test::ResetCaches();
  EXPECT_EQ(check_ul_mode(), 0);

  // Hidden entries and per-device names with a colon do not count as driver nodes.
  test_support::TempTree tree;
  test_support::FakePciTree pci(tree);
  test_support::BuildStandardPciScene(pci, PciMode::kUserLevel);
  pci.AddDriverNode(".wyr4129_pciconf0", "");
  pci.AddDriverNode("0000:03:00.0_pciconf", "");
  plat_test::ResetCaches();
  EXPECT_EQ(check_ul_mode(), 1);
}

struct BdfCase {
  const char *name;
  int ok;
  uint32_t domain, bus, device, function;
};

TEST_F(DeviceNamesTest, PciAddressForms) {
  const BdfCase cases[] = {
      {"0000:03:00.0", 1, 0, 3, 0, 0},
      {"pci-0002:e2:00.1", 1, 2, 0xe2, 0, 1},
      {"e2:00.0", 1, 0, 0xe2, 0, 0},
      {"pci-e2:1f.7", 1, 0, 0xe2, 0x1f, 7},
      {"pciconf-1:3:0.0", 1, 1, 3, 0, 0},
      {"pciconf-3:0.0", 1, 0, 3, 0, 0},
      {"pcicr-0001:81:00.0", 1, 1, 0x81, 0, 0},
      {"pcicr-81:00.1", 1, 0, 0x81, 0, 1},
      {"3:0.0", 1, 0, 3, 0, 0},
      {"0000:03:00.0_cable_1", 1, 0, 3, 0, 0},  // a cable suffix still names the address
      {"vrn5_0", 0, 0, 0, 0, 0},
      {"net-ens3f0np0", 0, 0, 0, 0, 0},
      {"/dev/zun/wyr4129_pciconf0", 0, 0, 0, 0, 0},
      {"0000:03:00", 0, 0, 0, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const BdfCase &c : cases) {
    uint32_t d = 99, b = 99, dv = 99, f = 99;
    ASSERT_EQ(is_bdf(c.name, &d, &b, &dv, &f), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(d, c.domain) << c.name;
    EXPECT_EQ(b, c.bus) << c.name;
    EXPECT_EQ(dv, c.device) << c.name;
    EXPECT_EQ(f, c.function) << c.name;
  }
}

struct InterfaceCase {
  std::string name;
  int rdma;         // is_ib_dev
  int net;          // is_net_dev
  std::string out;  // the name either gives
};

TEST_F(DeviceNamesTest, RdmaAndNetworkNamesAreBoundedAndNeverCut) {
  const std::string longest(WYRCR_DEV_NAME_LEN - 1, 'a');
  const std::string too_long(WYRCR_DEV_NAME_LEN, 'a');
  const InterfaceCase cases[] = {
      {"vrn5_0", 1, 0, "vrn5_0"},
      {"vrn4_1", 1, 0, "vrn4_1"},
      {"rdma-vrn5_0", 1, 0, "vrn5_0"},
      {"rdma-wyrhca3", 1, 0, "wyrhca3"},
      {"net-ens3f0np0", 0, 1, "ens3f0np0"},
      {"rdma-", 0, 0, ""},
      {"net-", 0, 0, ""},
      {"vrn6_0", 0, 0, ""},
      {"myvrn5_0", 0, 0, ""},
      {"ens3f0np0", 0, 0, ""},
      {"rdma-" + longest, 1, 0, longest},
      {"net-" + longest, 0, 1, longest},
      // One character more does not fit the 512-byte field: refused, not cut.
      {"rdma-" + too_long, 0, 0, ""},
      {"net-" + too_long, 0, 0, ""},
      {"vrn5_" + std::string(WYRCR_DEV_NAME_LEN - 5, '1'), 0, 0, ""},
  };
  for (const InterfaceCase &c : cases) {
    // Guard bytes after the field show any write past it.
    char out[WYRCR_DEV_NAME_LEN + 16];
    memset(out, 'G', sizeof out);
    EXPECT_EQ(is_ib_dev(c.name.c_str(), out), c.rdma) << c.name.substr(0, 40);
    if (c.rdma) {
      EXPECT_EQ(std::string(out), c.out);
    }
    EXPECT_EQ(is_net_dev(c.name.c_str(), out), c.net) << c.name.substr(0, 40);
    if (c.net) {
      EXPECT_EQ(std::string(out), c.out);
    }
    for (size_t i = WYRCR_DEV_NAME_LEN; i < sizeof out; ++i) ASSERT_EQ(out[i], 'G') << c.name.substr(0, 40);
  }
  char out[WYRCR_DEV_NAME_LEN];
  EXPECT_EQ(is_ib_dev(nullptr, out), 0);
  EXPECT_EQ(is_net_dev("net-x", nullptr), 0);
}

TEST_F(DeviceNamesTest, SmallHelpers) {
  EXPECT_EQ(is_address_in_pxuc(0x17FFFFF), 0);
  EXPECT_EQ(is_address_in_pxuc(0x1800000), 1);
  EXPECT_EQ(is_address_in_pxuc(0x2FFFFFF), 1);
  EXPECT_EQ(is_address_in_pxuc(0x3000000), 0);

  EXPECT_EQ(endswith("wyr4129_pciconf0", "conf0"), 1);
  EXPECT_EQ(endswith("conf0", "_pciconf0"), 0);
  EXPECT_EQ(endswith(nullptr, "x"), 0);
  EXPECT_EQ(endswith("x", nullptr), 0);

  const struct {
    const char *value;
    uint32_t number;
  } env_cases[] = {{"0x10", 16}, {"010", 8}, {"12", 12}, {"12abc", 12}, {"", 0}};
  for (const auto &c : env_cases) {
    setenv("KIV_HW_ID_ADDRESS", c.value, 1);
    EXPECT_EQ(get_predefined_hw_id_address(), c.number) << c.value;
  }
  unsetenv("KIV_HW_ID_ADDRESS");
  EXPECT_EQ(get_predefined_hw_id_address(), 0u);
  EXPECT_EQ(get_env_variable_by_name(nullptr), 0u);
}

}  // namespace
