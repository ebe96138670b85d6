// The sysfs routines of discovery and the user-level open, and the user-level name parser.
#include <errno.h>

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"

namespace {

using test_support::PciMode;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Copies a null-terminated name array into strings and frees the array, so a routine's result can
// be passed straight in and nothing leaks. A null list gives an empty vector and still goes to
// destroy_ib_net_devs, which therefore has to accept null.
std::vector<std::string> take_list(char **list) {
  std::vector<std::string> names;
  // A second pointer walks the array, because the free below needs its start.
  for (char **p = list; p && *p; ++p) names.emplace_back(*p);
  destroy_ib_net_devs(list);
  return names;
}

class PciSysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Answers kept for the life of the process, such as the user-level mode, would otherwise carry
    // over from an earlier test into this scene.
    plat_test::ResetCaches();
    test_support::BuildStandardPciScene(pci_, PciMode::kUserLevel);
  }
  void TearDown() override {
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }

  test_support::TempTree tree_;
  // Built from tree_, so it has to stay declared after it: members are initialised in order of
  // declaration.
  test_support::FakePciTree pci_{tree_};
};

TEST_F(PciSysfsTest, RdmaAndNetworkNamesInBothLayouts) {
  // The first four arguments are domain, bus, device and function; the last picks the list, 1 for
  // RDMA names and 0 for network names.
  EXPECT_THAT(take_list(get_ib_net_devs(0, 3, 0, 0, 1)), ElementsAre("vrn5_0"));
  EXPECT_THAT(take_list(get_ib_net_devs(0, 3, 0, 0, 0)), ElementsAre("ens3f0np0"));
  // Older layout: the text after the marker of entries in the device directory.
  EXPECT_THAT(take_list(get_ib_net_devs(0, 3, 0, 1, 1)), ElementsAre("vrn5_1"));
  EXPECT_THAT(take_list(get_ib_net_devs(0, 3, 0, 1, 0)), ElementsAre("ens3f1np1"));
  // The marker anywhere in the entry counts; a marker with nothing after it names nothing.
  tree_.Dir(test_support::FakePciTree::DeviceDir("0000:03:00.1") + "/old_infiniband:vrn5_9");
  tree_.Dir(test_support::FakePciTree::DeviceDir("0000:03:00.1") + "/infiniband:");
  EXPECT_THAT(take_list(get_ib_net_devs(0, 3, 0, 1, 1)), ElementsAre("vrn5_1", "vrn5_9"));
  // A virtual function has names of its own.
  EXPECT_THAT(take_list(get_ib_net_devs(0, 3, 0, 2, 1)), ElementsAre("vrn5_2"));
  // No names, and no device at all.
  EXPECT_EQ(get_ib_net_devs(0, 3, 1, 0, 1), nullptr);
  EXPECT_EQ(get_ib_net_devs(0, 0x42, 0, 0, 0), nullptr);
  // Several names come back sorted.
  tree_.Dir(test_support::FakePciTree::DeviceDir("0001:81:00.0") + "/infiniband/vrn5_10");
  // The order is that of the text, not of the numbers: "vrn5_10" comes before "vrn5_3" because '1'
  // sorts before '3'.
  EXPECT_THAT(take_list(get_ib_net_devs(1, 0x81, 0, 0, 1)), ElementsAre("vrn5_10", "vrn5_3"));
  destroy_ib_net_devs(nullptr);
}

TEST_F(PciSysfsTest, ConfigurationHeader) {
  uint8_t header[WYRCR_PCI_HEADER_LEN];
  ASSERT_EQ(read_pci_config_header(0, 3, 0, 0, header), 0);
  // Configuration space is little-endian, so the low byte comes first: bytes 0x34 0x12 make
  // 0x1234. Bytes 0 and 1 hold the vendor, 2 and 3 the device.
  EXPECT_EQ(header[0] | header[1] << 8, WYRCR_PCI_VENDOR_ID);
  EXPECT_EQ(header[2] | header[3] << 8, HW_PCI_ID_SIMULATED_ADAPTER);
  EXPECT_EQ(read_pci_config_header(0, 0x42, 0, 0, header), 1);

  // Ten bytes are less than a header, and a short read has to fail as a whole instead of leaving a
  // partly filled header behind a result of 0. The file stays short for the rest of the test, so
  // the later checks use other functions.
  tree_.File(test_support::FakePciTree::DeviceDir("0000:03:00.0") + "/config", std::string(10, '\x7f'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(read_pci_config_header(0, 3, 0, 0, header), 1);
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              HasSubstr("Failed to read from (/sys/bus/pci/devices/0000:03:00.0/config): "));
  // check_force_config: 1 only for a readable header of any but the oldest adapter.
  EXPECT_EQ(check_force_config(0, 3, 0, 1), 1);
  // An unreadable header gives the same 0 as the oldest adapter below, so the result alone does
  // not tell the two apart.
  EXPECT_EQ(check_force_config(0, 0x42, 0, 0), 0);
  test_support::PciFunction oldest;
  oldest.address = "0000:08:00.0";
  oldest.vendor_id = WYRCR_PCI_VENDOR_ID;
  oldest.device_id = WYRCR_OLDEST_ADAPTER_DEVID_2;
  pci_.AddFunction(oldest);
  EXPECT_EQ(check_force_config(0, 8, 0, 0), 0);
}

TEST_F(PciSysfsTest, NumaVirtualAndPhysicalFunctions) {
  char numa[WYRCR_NUMA_NODE_LEN];
  get_numa_node(0, 3, 0, 0, numa);
  EXPECT_STREQ(numa, "1");
  get_numa_node(0, 3, 0, 1, numa);
  EXPECT_STREQ(numa, "NA");

  // Starts at a value no call here should give, so a count left unwritten shows.
  uint16_t count = 99;
  vf_info_t *vfs = get_vf_info(0, 3, 0, 0, &count);
  ASSERT_NE(vfs, nullptr);
  // Fatal on a mismatch, since the next line indexes the second record.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(vfs[1].name, "0000:03:01.0");
  // The caller owns the result: each record holds two name lists of its own, which have to be
  // freed before the array that points to them.
  for (uint16_t i = 0; i < count; ++i) {
    destroy_ib_net_devs(vfs[i].rdma_names);
    destroy_ib_net_devs(vfs[i].net_names);
  }
  free(vfs);
  EXPECT_EQ(get_vf_info(0, 3, 0, 1, &count), nullptr);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(get_vf_info(0, 0x42, 0, 0, &count), nullptr);

  // Other physical functions of bus 3 (device 0 takes the whole bus): 03:00.1 only; the
  // virtual functions 03:00.2 and 03:01.0 are not physical.
  uint8_t pairs[2 * WYRCR_MAX_PHYSICAL_FUNCS];
  ASSERT_EQ(get_physical_funcs(0, 3, 0, pairs), 1);
  EXPECT_EQ(pairs[0], 0);
  EXPECT_EQ(pairs[1], 1);
  // Function 0 of the device asked about is not counted, so 0001:81:00.0 standing alone gives no
  // pair.
  EXPECT_EQ(get_physical_funcs(1, 0x81, 0, pairs), 0);
  // At most one pair per function number, however many entries match.
  for (int fn = 1; fn <= 7; ++fn) {
    test_support::PciFunction f;
    f.address = "0000:0a:02." + std::to_string(fn);
    pci_.AddFunction(f);
    tree_.Dir("/sys/bus/pci/devices/0000:0a:02." + std::to_string(fn) + "0");  // function "10" to "70"
  }
  // Each pair is two bytes, device then function, so seven pairs fill bytes 0 to 13 and the last
  // is at 12 and 13. Were the entries "10" to "70" counted too, 14 pairs would need 28 bytes.
  EXPECT_EQ(get_physical_funcs(0, 0x0a, 2, pairs), 7);
  EXPECT_EQ(pairs[12], 2);
  EXPECT_EQ(pairs[13], 7);

  // With no function directory to list the result is negative, which keeps a failed search apart
  // from 0, no other function found.
  plat_test::ClearRoot();
  test_support::TempTree empty;
  EXPECT_EQ(get_physical_funcs(0, 3, 0, pairs), -2);
}

TEST_F(PciSysfsTest, SupportedDevicesAndBarRange) {
  EXPECT_EQ(is_supported_device("0000:03:00.0"), 1);
  EXPECT_EQ(is_supported_device("0000:06:00.0"), 0);  // unsupported id
  EXPECT_EQ(is_supported_device("0000:42:00.0"), 1);  // no device file counts as supported
  // A device file that is there but holds no number counts as unsupported, unlike an absent file.
  tree_.File("/sys/bus/pci/devices/0000:06:00.0/device", "garbage\n");
  EXPECT_EQ(is_supported_device("0000:06:00.0"), 0);
  // An overlong address is refused; it does not pass as a function without a device file, which
  // would give 1.
  EXPECT_EQ(is_supported_device(std::string(600, 'x').c_str()), 0);
  EXPECT_EQ(is_supported_devid(HW_PCI_ID_SIMULATED_ADAPTER), 1);
  const uint16_t kRecoveryIds[] = HW_RECOVERY_PCI_DEVICE_IDS;
  EXPECT_EQ(is_supported_devid(kRecoveryIds[0]), 1);  // flash-recovery id
  EXPECT_EQ(is_supported_devid(0), 0);

  tree_.File(test_support::FakePciTree::DeviceDir("0000:03:00.0") + "/resource",
             "0x00000000fa000000 0x00000000fbffffff 0x000000000014220c\n"
             "0x0000000000000000 0x0000000000000000 0x0000000000000000\n");
  uint64_t size = 0;
  // A resource line holds start, end and flags, and the end is inclusive: 0xfbffffff - 0xfa000000
  // + 1 = 0x2000000.
  EXPECT_EQ(wyrcr_sysfs_get_offset(0, 3, 0, 0, 0, &size), 0xfa000000u);
  EXPECT_EQ(size, 0x2000000u);
  errno = 0;
  // Failure is UINT64_MAX, with the cause in errno, which is cleared first so that an old value
  // cannot pass the check.
  EXPECT_EQ(wyrcr_sysfs_get_offset(0, 3, 0, 1, 0, &size), UINT64_MAX);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PciSysfsTest, DriverNodeAddress) {
  // A result of 0 means an address was found, 1 that no line gave one. A missing domain reads as
  // 0, and a line that does not parse is passed over for the next. Fields are hexadecimal: bus 104
  // cut to eight bits would become 04, and function 9 cut to three bits would become 1.
  struct Case {
    const char *text;
    int result;
    uint16_t domain;
    uint8_t bus, device, function;
  } cases[] = {
      {"domain:bus:dev.fn=0001:81:00.0 vsec=1\n", 0, 1, 0x81, 0, 0},
      {"bus:dev.fn=05:00.1\n", 0, 0, 5, 0, 1},
      {"bus:dev.fn=0002:05:1f.7\n", 0, 2, 5, 0x1f, 7},
      {"first line\nbus:dev.fn=zz\ndomain:bus:dev.fn=0000:04:00.0\n", 0, 0, 4, 0, 0},
      // Numbers beyond a PCI address's fields are skipped, not cut into another address.
      {"domain:bus:dev.fn=0000:104:00.0\nbus:dev.fn=03:00.9\n", 1, 0, 0, 0, 0},
      {"", 1, 0, 0, 0, 0},
  };
  for (const Case &c : cases) {
    pci_.AddDriverNode("node", c.text);
    uint16_t d = 0;
    uint8_t b = 0, dv = 0, f = 0;
    ASSERT_EQ(get_dev_dbdf("/dev/zun/node", &d, &b, &dv, &f), c.result) << c.text;
    if (c.result != 0) continue;
    EXPECT_EQ(d, c.domain) << c.text;
    EXPECT_EQ(b, c.bus) << c.text;
    EXPECT_EQ(dv, c.device) << c.text;
    EXPECT_EQ(f, c.function) << c.text;
  }
  uint16_t d;
  uint8_t b, dv, f;
  errno = 0;
  // A node that cannot be opened returns the same 1 as one without an address; errno tells the
  // cause.
  EXPECT_EQ(get_dev_dbdf("/dev/zun/missing", &d, &b, &dv, &f), 1);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(PciSysfsTest, UserLevelNameParser) {
  // Where is_path is 1 the address fields are only fillers and are not compared.
  struct Case {
    const char *name;
    int name_class;
    int is_path;
    uint32_t domain, bus, device, function;
  } cases[] = {
      {"/sys/bus/pci/devices/0000:03:00.0/config", WYRCR_NAME_CLASS_CONFIG, 1, 0, 0, 0, 0},
      {"/sys/bus/pci/devices/0000:03:00.0/resource0", WYRCR_NAME_CLASS_RESOURCE, 1, 0, 0, 0, 0},
      {"/proc/bus/pci/03/00.0", WYRCR_NAME_CLASS_CONFIG, 1, 0, 0, 0, 0},
      {"lid-3", WYRCR_NAME_CLASS_INBAND, 1, 0, 0, 0, 0},
      {"ibdr-0,vrn5_0,1", WYRCR_NAME_CLASS_INBAND, 1, 0, 0, 0, 0},
      // Addresses: the class tells which per-device driver node exists.
      {"0000:03:00.0", WYRCR_NAME_CLASS_DRIVER_CR, 0, 0, 3, 0, 0},
      {"03:00.1", WYRCR_NAME_CLASS_DRIVER_CONF, 0, 0, 3, 0, 1},
      {"0001:81:00.0", WYRCR_NAME_CLASS_CONFIG, 0, 1, 0x81, 0, 0},
      {"pciconf-0001:81:00.0", WYRCR_NAME_CLASS_CONFIG, 0, 1, 0x81, 0, 0},
      {"pciconf-81:00.0", WYRCR_NAME_CLASS_CONFIG, 0, 0, 0x81, 0, 0},
      // RDMA names resolve through /sys/class/infiniband, in either layout.
      {"vrn5_0", WYRCR_NAME_CLASS_DRIVER_CR, 0, 0, 3, 0, 0},
      {"vrn5_1", WYRCR_NAME_CLASS_DRIVER_CONF, 0, 0, 3, 0, 1},
      {"vrn5_3", WYRCR_NAME_CLASS_CONFIG, 0, 1, 0x81, 0, 0},
  };
  for (const Case &c : cases) {
    int is_path = -1;
    // No case expects 99, so an output the parser leaves unwritten fails the comparison.
    uint32_t d = 99, b = 99, dv = 99, f = 99;
    ASSERT_EQ(wyrcr_parse_name(c.name, &is_path, &d, &b, &dv, &f), c.name_class) << c.name;
    EXPECT_EQ(is_path, c.is_path) << c.name;
    if (c.is_path) continue;
    EXPECT_EQ(d, c.domain) << c.name;
    EXPECT_EQ(b, c.bus) << c.name;
    EXPECT_EQ(dv, c.device) << c.name;
    EXPECT_EQ(f, c.function) << c.name;
  }

  int is_path;
  uint32_t d, b, dv, f;
  testing::internal::CaptureStderr();
  errno = 0;
  EXPECT_EQ(wyrcr_parse_name("garbage", &is_path, &d, &b, &dv, &f), WYRCR_NAME_CLASS_NONE);
  EXPECT_EQ(errno, EINVAL);
  // A name holding control bytes is shown escaped.
  EXPECT_EQ(wyrcr_parse_name("gar\x1b[2J\x07;bage", &is_path, &d, &b, &dv, &f), WYRCR_NAME_CLASS_NONE);
  // Has the form of an RDMA name but no link under /sys/class/infiniband, so it fails at the link
  // with a message of its own.
  EXPECT_EQ(wyrcr_parse_name("vrn5_77", &is_path, &d, &b, &dv, &f), WYRCR_NAME_CLASS_NONE);
  std::string long_rdma = "vrn5_" + std::string(600, '1');
  EXPECT_EQ(wyrcr_parse_name(long_rdma.c_str(), &is_path, &d, &b, &dv, &f), WYRCR_NAME_CLASS_NONE);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, HasSubstr("Unable to parse device name garbage\n"));
  // Only the control bytes are escaped, each as four characters; "[2J" and ";" stay as they are.
  // In the name's literal the ";" also ends the \x07 escape, which would otherwise take in the hex
  // digits "ba".
  EXPECT_THAT(err, HasSubstr("Unable to parse device name gar\\x1B[2J\\x07;bage\n"));
  EXPECT_THAT(err, HasSubstr("Unable to read link /sys/class/infiniband/vrn5_77/device\n"));
  // The 600 digits fail before any link is read, hence the different message; only the start of
  // the name is compared.
  EXPECT_THAT(err, HasSubstr("Unable to print device name vrn5_111"));
}

}  // namespace
