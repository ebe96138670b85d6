// Device listing and device records over a fake PCI system, with the kernel driver's nodes
// and in user-level mode. The sanitizer build checks that destroying the records frees
// every list and virtual-function record.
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
using ::testing::IsEmpty;

std::vector<std::string> names_of(const char *buffer, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i, buffer += names.back().size() + 1) names.emplace_back(buffer);
  return names;
}

std::vector<std::string> list_of(char **list) {
  std::vector<std::string> names;
  for (; list && *list; ++list) names.emplace_back(*list);
  return names;
}

// Lists with `lister` into a buffer of `size` bytes.
template <typename Lister>
std::vector<std::string> listing(Lister lister, uint32_t mask, int all_functions, int *result = nullptr) {
  std::vector<char> buffer(8192);
  int n = lister(buffer.data(), static_cast<int>(buffer.size()), mask, all_functions);
  if (result) *result = n;
  return n > 0 ? names_of(buffer.data(), n) : std::vector<std::string>{};
}

// Owns a record array for one test.
struct Records {
  dev_info *records = nullptr;
  int count = -1;
  ~Records() { mdevices_info_destroy(records, count); }
  const dev_info *find(const std::string &address_or_name) const {
    for (int i = 0; i < count; ++i)
      if (address_or_name == records[i].dev_name) return &records[i];
    return nullptr;
  }
};

class DiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override { plat_test::ResetCaches(); }
  void TearDown() override {
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }
  void Scene(PciMode mode) {
    test_support::BuildStandardPciScene(pci_, mode);
    plat_test::ResetCaches();
    ASSERT_EQ(check_ul_mode(), mode == PciMode::kUserLevel ? 1 : 0);
  }

  test_support::TempTree tree_;
  test_support::FakePciTree pci_{tree_};
};

// What the scene's adapter at 0000:03:00.0 looks like in any record of it.
void ExpectAdapterDetails(const dev_info &r) {
  EXPECT_EQ(r.type, static_cast<uint32_t>(MDEVS_PCI_CR));
  EXPECT_EQ(r.domain, 0);
  EXPECT_EQ(r.bus, 3);
  EXPECT_EQ(r.device, 0);
  EXPECT_EQ(r.function, 0);
  EXPECT_EQ(r.vendor_id, WYRCR_PCI_VENDOR_ID);
  EXPECT_EQ(r.device_id, HW_PCI_ID_SIMULATED_ADAPTER);
  EXPECT_EQ(r.class_code, 0x020000u);
  EXPECT_EQ(r.subsystem_vendor_id, WYRCR_PCI_VENDOR_ID);
  EXPECT_EQ(r.subsystem_id, 0x0042);
  EXPECT_THAT(list_of(r.rdma_names), ElementsAre("vrn5_0"));
  EXPECT_THAT(list_of(r.net_names), ElementsAre("ens3f0np0"));
  EXPECT_STREQ(r.numa_node, "1");
  ASSERT_EQ(r.vf_count, 2);
  ASSERT_NE(r.vf_info, nullptr);
  EXPECT_STREQ(r.vf_info[0].name, "0000:03:00.2");
  EXPECT_EQ(r.vf_info[0].bus, 3);
  EXPECT_EQ(r.vf_info[0].device, 0);
  EXPECT_EQ(r.vf_info[0].function, 2);
  // Virtual functions carry their own RDMA and network names.
  EXPECT_THAT(list_of(r.vf_info[0].rdma_names), ElementsAre("vrn5_2"));
  EXPECT_THAT(list_of(r.vf_info[0].net_names), ElementsAre("ens3f0v0"));
  EXPECT_STREQ(r.vf_info[1].name, "0000:03:01.0");
  EXPECT_EQ(r.vf_info[1].device, 1);
  EXPECT_EQ(r.vf_info[1].rdma_names, nullptr);
  EXPECT_EQ(r.vf_info[1].net_names, nullptr);
}

TEST_F(DiscoveryTest, DriverListingByKindAndFunction) {
  Scene(PciMode::kDriver);
  // Function 0 only, hidden entries skipped, cables left out of the PCI kinds.
  EXPECT_THAT(listing(mdevices_v, MDEVS_PCI_CR, 0),
              ElementsAre("/dev/zun/wyr4121_pciconf0", "/dev/zun/wyr4129_pci_cr0", "/dev/zun/wyr4129_pciconf0",
                          "/dev/zun/wyr9999_pciconf0"));
  EXPECT_THAT(listing(mdevices_v, MDEVS_PCI_CR, 1),
              ElementsAre("/dev/zun/wyr4121_pciconf0", "/dev/zun/wyr4129_pci_cr0", "/dev/zun/wyr4129_pciconf0",
                          "/dev/zun/wyr4129_pciconf0.1", "/dev/zun/wyr9999_pciconf0"));
  // Cables only when asked for, by their bare names; gearboxes and retimers from their
  // own directories.
  EXPECT_THAT(listing(mdevices_v, MDEVS_CABLE, 0), ElementsAre("wyr4129_pciconf0_cable_0"));
  EXPECT_THAT(listing(mdevices_v, MDEVS_RETIMER, 0), ElementsAre("/dev/zun/retimer/wyr_rt0"));
  EXPECT_THAT(listing(mdevices_v, MDEVS_GEARBOX, 0), ElementsAre("/dev/zun/gbox", "/dev/zun/gbox/gbox_0"));
  EXPECT_THAT(listing(mdevices_v, MDEVS_JTAG, 0), IsEmpty());
}

TEST_F(DiscoveryTest, ListingBufferMustHoldEveryNameWithItsNul) {
  Scene(PciMode::kDriver);
  const std::vector<std::string> all = listing(mdevices_v, MDEVS_PCI_CR, 0);
  int exact = 0;
  for (const std::string &name : all) exact += static_cast<int>(name.size()) + 1;
  std::vector<char> buffer(static_cast<size_t>(exact) + 8, 'G');
  EXPECT_EQ(mdevices(buffer.data(), exact, MDEVS_PCI_CR), static_cast<int>(all.size()));
  EXPECT_EQ(buffer[static_cast<size_t>(exact)], 'G');
  EXPECT_EQ(mdevices(buffer.data(), exact - 1, MDEVS_PCI_CR), -1);
  EXPECT_EQ(mdevices(buffer.data(), 0, MDEVS_PCI_CR), -1);
  EXPECT_EQ(mdevices(nullptr, 100, MDEVS_PCI_CR), -1);
}

TEST_F(DiscoveryTest, DriverRecordsJoinTheNodesOfOneAddress) {
  Scene(PciMode::kDriver);
  Records recs;
  recs.records = mdevices_info(MDEVS_PCI_CR, &recs.count);
  ASSERT_NE(recs.records, nullptr);
  // The node without an address makes no record; function 1 is not asked for.
  ASSERT_EQ(recs.count, 2);

  const dev_info *adapter = recs.find("/dev/zun/wyr4129_pci_cr0");
  ASSERT_NE(adapter, nullptr);
  EXPECT_STREQ(adapter->cr_name, "/dev/zun/wyr4129_pci_cr0");
  EXPECT_STREQ(adapter->conf_name, "/dev/zun/wyr4129_pciconf0");
  EXPECT_EQ(adapter->ul_discovered, 0u);
  ExpectAdapterDetails(*adapter);

  const dev_info *domain1 = recs.find("/dev/zun/wyr4121_pciconf0");
  ASSERT_NE(domain1, nullptr);
  EXPECT_EQ(domain1->domain, 1);
  EXPECT_EQ(domain1->bus, 0x81);
  EXPECT_EQ(domain1->device_id, HW_PCI_ID_TESSERA5);
  EXPECT_STREQ(domain1->conf_name, "/dev/zun/wyr4121_pciconf0");
  EXPECT_STREQ(domain1->cr_name, "");
  EXPECT_THAT(list_of(domain1->rdma_names), ElementsAre("vrn5_3"));
  EXPECT_EQ(domain1->net_names, nullptr);
  EXPECT_EQ(domain1->vf_info, nullptr);
}

TEST_F(DiscoveryTest, DriverRecordsOfEveryKindAndFunction) {
  Scene(PciMode::kDriver);
  Records recs;
  recs.records = mdevices_info_v(MDEVS_ALL | MDEVS_RETIMER, &recs.count, 1);
  ASSERT_NE(recs.records, nullptr);

  const dev_info *second = recs.find("/dev/zun/wyr4129_pciconf0.1");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->function, 1);
  // The older flat layout of names, and no NUMA file.
  EXPECT_THAT(list_of(second->rdma_names), ElementsAre("vrn5_1"));
  EXPECT_THAT(list_of(second->net_names), ElementsAre("ens3f1np1"));
  EXPECT_STREQ(second->numa_node, "NA");

  const dev_info *cable = recs.find("wyr4129_pciconf0_cable_0");
  ASSERT_NE(cable, nullptr);
  EXPECT_EQ(cable->type, static_cast<uint32_t>(MDEVS_CABLE));
  const dev_info *retimer = recs.find("/dev/zun/retimer/wyr_rt0");
  ASSERT_NE(retimer, nullptr);
  EXPECT_EQ(retimer->type, static_cast<uint32_t>(MDEVS_RETIMER));
  const dev_info *gearbox = recs.find("/dev/zun/gbox/gbox_0");
  ASSERT_NE(gearbox, nullptr);
  EXPECT_EQ(gearbox->type, static_cast<uint32_t>(MDEVS_GEARBOX));
  EXPECT_EQ(recs.count, 7);  // 3 PCI records, the cable, the retimer, "gbox" and gbox_0
}

TEST_F(DiscoveryTest, DriverRecordWithoutSysfsKeepsTheAddressOnly) {
  Scene(PciMode::kDriver);
  pci_.AddDriverNode("wyr4130_pciconf0", "domain:bus:dev.fn=0000:09:00.0\n");
  testing::internal::CaptureStderr();
  Records recs;
  recs.records = mdevices_info(MDEVS_PCI_CR, &recs.count);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::HasSubstr("Failed to open (/sys/bus/pci/devices/0000:09:00.0/config) for reading: "));
  const dev_info *r = recs.find("/dev/zun/wyr4130_pciconf0");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->bus, 9);
  EXPECT_EQ(r->device_id, 0);
  EXPECT_EQ(r->rdma_names, nullptr);
  EXPECT_STREQ(r->numa_node, "");
}

TEST_F(DiscoveryTest, UserLevelListingSkipsForeignUnsupportedAndVirtualFunctions) {
  Scene(PciMode::kUserLevel);
  EXPECT_THAT(listing(mdevices_v_ul, MDEVS_PCI_CR, 0), ElementsAre("0000:03:00.0", "0001:81:00.0"));
  EXPECT_THAT(listing(mdevices_v_ul, MDEVS_PCI_CR, 1),
              ElementsAre("0000:03:00.0", "0000:03:00.1", "0000:03:00.2", "0000:03:01.0", "0001:81:00.0"));
  int result = 99;
  EXPECT_THAT(listing(mdevices_v_ul, MDEVS_CABLE, 0, &result), IsEmpty());
  EXPECT_EQ(result, 0);  // the PCI kind was not asked for
  // The full listing puts the user-level names first, then the driver's other kinds.
  EXPECT_THAT(listing(mdevices_v, MDEVS_PCI_CR | MDEVS_RETIMER, 0),
              ElementsAre("0000:03:00.0", "0001:81:00.0", "/dev/zun/retimer/wyr_rt0"));

  char small[20];
  EXPECT_EQ(mdevices_ul(small, sizeof small, MDEVS_PCI_CR), -1);
}

TEST_F(DiscoveryTest, UserLevelListingNeedsSysfsButPassesOverBrokenFunctions) {
  int result = 0;
  listing(mdevices_v_ul, MDEVS_PCI_CR, 0, &result);
  EXPECT_EQ(result, -2);  // no /sys/bus/pci/devices at all

  // A function without a vendor file (removed while listed) and one whose entry is a link
  // to itself: the other devices are listed, and user-level mode stays on.
  Scene(PciMode::kUserLevel);
  tree_.Dir("/sys/bus/pci/devices/0000:07:00.0");
  tree_.Symlink("/sys/bus/pci/devices/0000:09:00.0", "/sys/bus/pci/devices/0000:09:00.0");
  plat_test::ResetCaches();
  EXPECT_THAT(listing(mdevices_v_ul, MDEVS_PCI_CR, 0, &result), ElementsAre("0000:03:00.0", "0001:81:00.0"));
  EXPECT_EQ(result, 2);
  EXPECT_EQ(check_ul_mode(), 1);
  Records recs;
  recs.records = mdevices_info(MDEVS_PCI_CR, &recs.count);
  EXPECT_EQ(recs.count, 2);
}

TEST_F(DiscoveryTest, UserLevelRecords) {
  Scene(PciMode::kUserLevel);
  {
    // Through the general entry point: conf_name is the address, no CR node.
    Records recs;
    recs.records = mdevices_info(MDEVS_PCI_CR, &recs.count);
    ASSERT_NE(recs.records, nullptr);
    ASSERT_EQ(recs.count, 2);
    const dev_info &adapter = recs.records[0];
    EXPECT_STREQ(adapter.dev_name, "0000:03:00.0");
    EXPECT_STREQ(adapter.conf_name, "0000:03:00.0");
    EXPECT_STREQ(adapter.cr_name, "");
    EXPECT_EQ(adapter.ul_discovered, 1u);
    ExpectAdapterDetails(adapter);
    EXPECT_STREQ(recs.records[1].dev_name, "0001:81:00.0");
    EXPECT_EQ(recs.records[1].domain, 1);
  }
  {
    // The user-level records themselves name the configuration file.
    Records recs;
    recs.records = mdevices_info_v_ul(MDEVS_PCI_CR, &recs.count, 1);
    ASSERT_NE(recs.records, nullptr);
    ASSERT_EQ(recs.count, 5);
    const dev_info &adapter = recs.records[0];
    EXPECT_STREQ(adapter.cr_name, "0000:03:00.0");
    EXPECT_STREQ(adapter.conf_name, "/sys/bus/pci/devices/0000:03:00.0/config");
    ExpectAdapterDetails(adapter);
    const dev_info &vf = recs.records[2];
    EXPECT_STREQ(vf.dev_name, "0000:03:00.2");
    EXPECT_EQ(vf.device_id, HW_PCI_VF_ID(HW_PCI_ID_SIMULATED_ADAPTER));
    EXPECT_THAT(list_of(vf.rdma_names), ElementsAre("vrn5_2"));
    EXPECT_EQ(vf.vf_info, nullptr);
  }
}

TEST_F(DiscoveryTest, UserLevelRecordsComeBeforeTheDriversOtherKinds) {
  Scene(PciMode::kUserLevel);
  Records recs;
  recs.records = mdevices_info(MDEVS_PCI_CR | MDEVS_GEARBOX | MDEVS_RETIMER, &recs.count);
  ASSERT_NE(recs.records, nullptr);
  std::vector<std::string> names;
  for (int i = 0; i < recs.count; ++i) names.emplace_back(recs.records[i].dev_name);
  // Without the driver the node directory itself is not read for PCI kinds, so its "gbox"
  // entry is not mistaken for a device, unlike with the driver.
  ASSERT_THAT(names, ElementsAre("0000:03:00.0", "0001:81:00.0", "/dev/zun/gbox/gbox_0", "/dev/zun/retimer/wyr_rt0"));
  EXPECT_EQ(recs.records[0].ul_discovered, 1u);
  EXPECT_EQ(recs.records[2].type, static_cast<uint32_t>(MDEVS_GEARBOX));
  EXPECT_EQ(recs.records[3].type, static_cast<uint32_t>(MDEVS_RETIMER));
}

TEST_F(DiscoveryTest, NothingFoundGivesNoRecords) {
  int count = 7;
  EXPECT_EQ(mdevices_info(MDEVS_ALL, &count), nullptr);
  EXPECT_EQ(count, 0);
  count = 7;
  EXPECT_EQ(mdevices_info_ul(MDEVS_ALL, &count), nullptr);
  EXPECT_EQ(count, 0);
  mdevices_info_destroy(nullptr, 3);
  mdevices_info_destroy_ul(nullptr, 0);
}

TEST_F(DiscoveryTest, SetDevInfoFillsAddressNamesAndNuma) {
  Scene(PciMode::kUserLevel);
  dev_info *record = static_cast<dev_info *>(calloc(1, sizeof(dev_info)));
  ASSERT_NE(record, nullptr);
  set_dev_info(record, 0, 3, 0, 1);
  set_dev_info(record, 0, 3, 0, 0);  // a second call replaces the lists
  EXPECT_EQ(record->function, 0);
  EXPECT_THAT(list_of(record->rdma_names), ElementsAre("vrn5_0"));
  EXPECT_THAT(list_of(record->net_names), ElementsAre("ens3f0np0"));
  EXPECT_STREQ(record->numa_node, "1");
  record->type = MDEVS_PCI_CR;
  mdevices_info_destroy(record, 1);
}

}  // namespace
