// The full device listing's records, every field, on a varied fake system: functions with
// and without RDMA and network directories, the older flat layout, a name directory that is
// a plain file, virtual functions out of name order, other vendors and unsupported devices,
// in user-level mode and with the driver.
#include <stdio.h>

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"

namespace listing_records_test {

using test_support::FakePciTree;
using test_support::PciFunction;
using test_support::PciMode;

std::string Names(char **list) {
  if (!list) return "-";
  std::string text;
  for (; *list; ++list) text += std::string(text.empty() ? "" : ",") + *list;
  return text + ".";  // an empty list (not null) would show as "."
}

// One line per record and one per virtual function, with every field.
std::string Dump(const dev_info *records, int count) {
  std::string text;
  char line[16384];  // room for every name field at its longest
  for (int i = 0; i < count; ++i) {
    const dev_info &r = records[i];
    snprintf(line, sizeof line,
             "%x %s ul=%u %04x:%02x:%02x.%x id=%04x:%04x class=%06x sub=%04x:%04x cr=%s conf=%s rdma=%s "
             "net=%s numa=%s vfs=%u\n",
             r.type, r.dev_name, r.ul_discovered, r.domain, r.bus, r.device, r.function, r.vendor_id, r.device_id,
             r.class_code, r.subsystem_vendor_id, r.subsystem_id, r.cr_name, r.conf_name, Names(r.rdma_names).c_str(),
             Names(r.net_names).c_str(), r.numa_node, r.vf_count);
    text += line;
    for (int v = 0; v < r.vf_count; ++v) {
      const vf_info_t &vf = r.vf_info[v];
      snprintf(line, sizeof line, "  vf %s %04x:%02x:%02x.%x rdma=%s net=%s\n", vf.name, vf.domain, vf.bus,
               vf.device, vf.function, Names(vf.rdma_names).c_str(), Names(vf.net_names).c_str());
      text += line;
    }
  }
  return text;
}

std::string Listing(uint32_t mask, int all_functions) {
  plat_test::ResetCaches();
  int count = -1;
  dev_info *records = mdevices_info_v(mask, &count, all_functions);
  std::string text = Dump(records, count);
  mdevices_info_destroy(records, count);
  return text;
}

PciFunction Makers(const std::string &address, uint16_t device_id) {
  PciFunction f;
  f.address = address;
  f.vendor_id = WYRCR_PCI_VENDOR_ID;
  f.device_id = device_id;
  return f;
}

// The standard scene and, beside it: a function with two RDMA names and no network
// directory or NUMA file, one without any names, a physical function whose four virtual
// functions sort by name otherwise than by index, one whose "infiniband" is a plain file
// beside flat entries, a few functions of the benchmark's kind and of another vendor.
void BuildVariedScene(FakePciTree &pci, PciMode mode) {
  test_support::BuildStandardPciScene(pci, mode);
  PciFunction two_rdma = Makers("0000:20:00.0", HW_PCI_ID_SIMULATED_ADAPTER);
  two_rdma.rdma_names = {"vrn5_b", "vrn5_a"};
  two_rdma.numa_node = "";
  pci.AddFunction(two_rdma);
  PciFunction bare = Makers("0000:20:00.1", HW_PCI_ID_SIMULATED_ADAPTER);
  bare.numa_node = "3";
  pci.AddFunction(bare);

  PciFunction pf = Makers("0000:21:00.0", HW_PCI_ID_TESSERA5);
  pf.class_code = 0x020700;
  pf.subsystem_vendor_id = 0x1234;
  pf.subsystem_id = 0x5678;
  pf.net_names = {"ens21"};
  pci.AddFunction(pf);
  const int indices[] = {10, 0, 2, 1};
  for (int index : indices) {
    PciFunction vf = Makers("", HW_PCI_VF_ID(HW_PCI_ID_TESSERA5));
    char address[32];
    snprintf(address, sizeof address, "0000:21:%02x.%d", 1 + index / 8, index % 8);
    vf.address = address;
    if (index % 2 == 0) vf.rdma_names = {"vrn5_v" + std::to_string(index)};
    if (index == 1) vf.net_names = {"ens21v1"};
    pci.AddVirtualFunction(pf.address, index, vf);
  }

  PciFunction plain_file = Makers("0000:22:00.0", HW_PCI_ID_SIMULATED_ADAPTER);
  plain_file.flat_names = true;
  plain_file.rdma_names = {"vrn5_flat"};
  plain_file.net_names = {"ensflat"};
  pci.AddFunction(plain_file);
  pci.tree().File(FakePciTree::DeviceDir(plain_file.address) + "/infiniband", "");

  test_support::AddExtraFunctions(pci, 0, 3);
  test_support::AddOtherVendorFunctions(pci, 0, 2);
  if (mode == PciMode::kDriver) {
    pci.AddDriverNode("wyr4129_pciconf1", "domain:bus:dev.fn=0000:20:00.0\n");
    pci.AddDriverNode("wyr4129_pciconf1.1", "domain:bus:dev.fn=0000:20:00.1\n");
    pci.AddDriverNode("wyr4121_pci_cr2", "domain:bus:dev.fn=0000:21:00.0\n");
    pci.AddDriverNode("wyr4121_pciconf2", "domain:bus:dev.fn=0000:21:00.0\n");
    pci.AddDriverNode("wyr4129_pciconf3", "domain:bus:dev.fn=0000:22:00.0\n");
  }
}

// The records of today's listing, field for field.
const char kUserLevelEveryKindAndFunction[] =
    R"(20 0000:03:00.0 ul=1 0000:03:00.0 id=1d7a:5109 class=020000 sub=1d7a:0042 cr= conf=0000:03:00.0 rdma=vrn5_0. net=ens3f0np0. numa=1 vfs=2
  vf 0000:03:00.2 0000:03:00.2 rdma=vrn5_2. net=ens3f0v0.
  vf 0000:03:01.0 0000:03:01.0 rdma=- net=-
20 0000:03:00.1 ul=1 0000:03:00.1 id=1d7a:5109 class=020000 sub=1d7a:0042 cr= conf=0000:03:00.1 rdma=vrn5_1. net=ens3f1np1. numa=NA vfs=0
20 0000:03:00.2 ul=1 0000:03:00.2 id=1d7a:d109 class=020000 sub=1d7a:0042 cr= conf=0000:03:00.2 rdma=vrn5_2. net=ens3f0v0. numa=1 vfs=0
20 0000:03:01.0 ul=1 0000:03:01.0 id=1d7a:d109 class=020000 sub=1d7a:0042 cr= conf=0000:03:01.0 rdma=- net=- numa=1 vfs=0
20 0000:10:00.0 ul=1 0000:10:00.0 id=1d7a:d109 class=020000 sub=0000:0000 cr= conf=0000:10:00.0 rdma=vrn5_x0. net=ensx0. numa=0 vfs=0
20 0000:10:00.1 ul=1 0000:10:00.1 id=1d7a:d109 class=020000 sub=0000:0000 cr= conf=0000:10:00.1 rdma=vrn5_x1. net=ensx1. numa=0 vfs=0
20 0000:10:00.2 ul=1 0000:10:00.2 id=1d7a:d109 class=020000 sub=0000:0000 cr= conf=0000:10:00.2 rdma=vrn5_x2. net=ensx2. numa=0 vfs=0
20 0000:20:00.0 ul=1 0000:20:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=0000:20:00.0 rdma=vrn5_a,vrn5_b. net=- numa=NA vfs=0
20 0000:20:00.1 ul=1 0000:20:00.1 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=0000:20:00.1 rdma=- net=- numa=3 vfs=0
20 0000:21:00.0 ul=1 0000:21:00.0 id=1d7a:5105 class=020700 sub=1234:5678 cr= conf=0000:21:00.0 rdma=- net=ens21. numa=0 vfs=4
  vf 0000:21:01.0 0000:21:01.0 rdma=vrn5_v0. net=-
  vf 0000:21:01.1 0000:21:01.1 rdma=- net=ens21v1.
  vf 0000:21:01.2 0000:21:01.2 rdma=vrn5_v2. net=-
  vf 0000:21:02.2 0000:21:02.2 rdma=vrn5_v10. net=-
20 0000:21:01.0 ul=1 0000:21:01.0 id=1d7a:d105 class=020000 sub=0000:0000 cr= conf=0000:21:01.0 rdma=vrn5_v0. net=- numa=0 vfs=0
20 0000:21:01.1 ul=1 0000:21:01.1 id=1d7a:d105 class=020000 sub=0000:0000 cr= conf=0000:21:01.1 rdma=- net=ens21v1. numa=0 vfs=0
20 0000:21:01.2 ul=1 0000:21:01.2 id=1d7a:d105 class=020000 sub=0000:0000 cr= conf=0000:21:01.2 rdma=vrn5_v2. net=- numa=0 vfs=0
20 0000:21:02.2 ul=1 0000:21:02.2 id=1d7a:d105 class=020000 sub=0000:0000 cr= conf=0000:21:02.2 rdma=vrn5_v10. net=- numa=0 vfs=0
20 0000:22:00.0 ul=1 0000:22:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=0000:22:00.0 rdma=vrn5_flat. net=ensflat. numa=0 vfs=0
20 0001:81:00.0 ul=1 0001:81:00.0 id=1d7a:5105 class=020000 sub=0000:0000 cr= conf=0001:81:00.0 rdma=vrn5_3. net=- numa=0 vfs=0
400000 /dev/zun/gbox/gbox_0 ul=0 0000:00:00.0 id=0000:0000 class=000000 sub=0000:0000 cr= conf= rdma=- net=- numa= vfs=0
)";
const char kUserLevelPciFirstFunctions[] =
    R"(20 0000:03:00.0 ul=1 0000:03:00.0 id=1d7a:5109 class=020000 sub=1d7a:0042 cr= conf=0000:03:00.0 rdma=vrn5_0. net=ens3f0np0. numa=1 vfs=2
  vf 0000:03:00.2 0000:03:00.2 rdma=vrn5_2. net=ens3f0v0.
  vf 0000:03:01.0 0000:03:01.0 rdma=- net=-
20 0000:10:00.0 ul=1 0000:10:00.0 id=1d7a:d109 class=020000 sub=0000:0000 cr= conf=0000:10:00.0 rdma=vrn5_x0. net=ensx0. numa=0 vfs=0
20 0000:20:00.0 ul=1 0000:20:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=0000:20:00.0 rdma=vrn5_a,vrn5_b. net=- numa=NA vfs=0
20 0000:21:00.0 ul=1 0000:21:00.0 id=1d7a:5105 class=020700 sub=1234:5678 cr= conf=0000:21:00.0 rdma=- net=ens21. numa=0 vfs=4
  vf 0000:21:01.0 0000:21:01.0 rdma=vrn5_v0. net=-
  vf 0000:21:01.1 0000:21:01.1 rdma=- net=ens21v1.
  vf 0000:21:01.2 0000:21:01.2 rdma=vrn5_v2. net=-
  vf 0000:21:02.2 0000:21:02.2 rdma=vrn5_v10. net=-
20 0000:22:00.0 ul=1 0000:22:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=0000:22:00.0 rdma=vrn5_flat. net=ensflat. numa=0 vfs=0
20 0001:81:00.0 ul=1 0001:81:00.0 id=1d7a:5105 class=020000 sub=0000:0000 cr= conf=0001:81:00.0 rdma=vrn5_3. net=- numa=0 vfs=0
)";
const char kDriverEveryKindAndFunction[] =
    R"(400000 /dev/zun/gbox ul=0 0000:00:00.0 id=0000:0000 class=000000 sub=0000:0000 cr= conf= rdma=- net=- numa= vfs=0
20 /dev/zun/wyr4121_pci_cr2 ul=0 0000:21:00.0 id=1d7a:5105 class=020700 sub=1234:5678 cr=/dev/zun/wyr4121_pci_cr2 conf=/dev/zun/wyr4121_pciconf2 rdma=- net=ens21. numa=0 vfs=4
  vf 0000:21:01.0 0000:21:01.0 rdma=vrn5_v0. net=-
  vf 0000:21:01.1 0000:21:01.1 rdma=- net=ens21v1.
  vf 0000:21:01.2 0000:21:01.2 rdma=vrn5_v2. net=-
  vf 0000:21:02.2 0000:21:02.2 rdma=vrn5_v10. net=-
20 /dev/zun/wyr4121_pciconf0 ul=0 0001:81:00.0 id=1d7a:5105 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4121_pciconf0 rdma=vrn5_3. net=- numa=0 vfs=0
20 /dev/zun/wyr4129_pci_cr0 ul=0 0000:03:00.0 id=1d7a:5109 class=020000 sub=1d7a:0042 cr=/dev/zun/wyr4129_pci_cr0 conf=/dev/zun/wyr4129_pciconf0 rdma=vrn5_0. net=ens3f0np0. numa=1 vfs=2
  vf 0000:03:00.2 0000:03:00.2 rdma=vrn5_2. net=ens3f0v0.
  vf 0000:03:01.0 0000:03:01.0 rdma=- net=-
20 /dev/zun/wyr4129_pciconf0.1 ul=0 0000:03:00.1 id=1d7a:5109 class=020000 sub=1d7a:0042 cr= conf=/dev/zun/wyr4129_pciconf0.1 rdma=vrn5_1. net=ens3f1np1. numa=NA vfs=0
20 /dev/zun/wyr4129_pciconf1 ul=0 0000:20:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4129_pciconf1 rdma=vrn5_a,vrn5_b. net=- numa=NA vfs=0
20 /dev/zun/wyr4129_pciconf1.1 ul=0 0000:20:00.1 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4129_pciconf1.1 rdma=- net=- numa=3 vfs=0
20 /dev/zun/wyr4129_pciconf3 ul=0 0000:22:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4129_pciconf3 rdma=vrn5_flat. net=ensflat. numa=0 vfs=0
8000 wyr4129_pciconf0_cable_0 ul=0 0000:00:00.0 id=0000:0000 class=000000 sub=0000:0000 cr= conf= rdma=- net=- numa= vfs=0
400000 /dev/zun/gbox/gbox_0 ul=0 0000:00:00.0 id=0000:0000 class=000000 sub=0000:0000 cr= conf= rdma=- net=- numa= vfs=0
)";
const char kDriverPciFirstFunctions[] =
    R"(20 /dev/zun/wyr4121_pci_cr2 ul=0 0000:21:00.0 id=1d7a:5105 class=020700 sub=1234:5678 cr=/dev/zun/wyr4121_pci_cr2 conf=/dev/zun/wyr4121_pciconf2 rdma=- net=ens21. numa=0 vfs=4
  vf 0000:21:01.0 0000:21:01.0 rdma=vrn5_v0. net=-
  vf 0000:21:01.1 0000:21:01.1 rdma=- net=ens21v1.
  vf 0000:21:01.2 0000:21:01.2 rdma=vrn5_v2. net=-
  vf 0000:21:02.2 0000:21:02.2 rdma=vrn5_v10. net=-
20 /dev/zun/wyr4121_pciconf0 ul=0 0001:81:00.0 id=1d7a:5105 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4121_pciconf0 rdma=vrn5_3. net=- numa=0 vfs=0
20 /dev/zun/wyr4129_pci_cr0 ul=0 0000:03:00.0 id=1d7a:5109 class=020000 sub=1d7a:0042 cr=/dev/zun/wyr4129_pci_cr0 conf=/dev/zun/wyr4129_pciconf0 rdma=vrn5_0. net=ens3f0np0. numa=1 vfs=2
  vf 0000:03:00.2 0000:03:00.2 rdma=vrn5_2. net=ens3f0v0.
  vf 0000:03:01.0 0000:03:01.0 rdma=- net=-
20 /dev/zun/wyr4129_pciconf1 ul=0 0000:20:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4129_pciconf1 rdma=vrn5_a,vrn5_b. net=- numa=NA vfs=0
20 /dev/zun/wyr4129_pciconf3 ul=0 0000:22:00.0 id=1d7a:5109 class=020000 sub=0000:0000 cr= conf=/dev/zun/wyr4129_pciconf3 rdma=vrn5_flat. net=ensflat. numa=0 vfs=0
)";

class ListingRecordsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }
  test_support::TempTree tree_;
  FakePciTree pci_{tree_};
};

TEST_F(ListingRecordsTest, UserLevel) {
  BuildVariedScene(pci_, PciMode::kUserLevel);
  EXPECT_EQ(Listing(0xFFFFFF, 1), kUserLevelEveryKindAndFunction);
  EXPECT_EQ(Listing(MDEVS_PCI_CR, 0), kUserLevelPciFirstFunctions);
}

TEST_F(ListingRecordsTest, Driver) {
  BuildVariedScene(pci_, PciMode::kDriver);
  EXPECT_EQ(Listing(0xFFFFFF, 1), kDriverEveryKindAndFunction);
  EXPECT_EQ(Listing(MDEVS_PCI_CR, 0), kDriverPciFirstFunctions);
}

// Files and directories the full listing opens, and its reads of each and of links.
struct Operations {
  uint64_t opens, file_reads, dir_reads, link_reads;
  Operations operator-(const Operations &o) const {
    return {opens - o.opens, file_reads - o.file_reads, dir_reads - o.dir_reads, link_reads - o.link_reads};
  }
  bool operator==(const Operations &) const = default;
};

void PrintTo(const Operations &o, std::ostream *out) {
  *out << o.opens << " opens, " << o.file_reads << " file reads, " << o.dir_reads << " directory reads, "
       << o.link_reads << " link reads";
}

Operations ListingOperations() {
  plat_test::ResetCaches();
  plat_test::ResetOpenCounts();
  int count = -1;
  dev_info *records = mdevices_info_v(0xFFFFFF, &count, 1);
  mdevices_info_destroy(records, count);
  const plat_test::OpenCounts counts = plat_test::Opens();
  return {counts.total(), counts.file_reads, counts.dir_reads, counts.link_reads};
}

// Each function of the maker's is read in its vendor and device files, its directory (for
// virtual functions and older names), its NUMA file and configuration header, and each name
// directory it has; another vendor's function in its vendor file alone. Each file is read
// once (one line, or the header at once), each directory twice (its records, then its end).
// A physical function reads each virtual function's link once and, for that function's
// names beside its own listing, tries its RDMA directory and then reads its directory
// (older names), whose entries tell that there is no network directory to try.
TEST_F(ListingRecordsTest, OperationsPerFunction) {
  test_support::BuildStandardPciScene(pci_, PciMode::kUserLevel);
  const Operations scene = ListingOperations();
  test_support::AddExtraFunctions(pci_, 0, 8);  // RDMA and network directories
  const Operations named = ListingOperations();
  EXPECT_EQ(named - scene, (Operations{8 * 7, 8 * 4, 8 * 6, 0}));
  for (int i = 0; i < 8; ++i) pci_.AddFunction(Makers(test_support::SpreadAddress(0x30, i), HW_PCI_ID_TESSERA5));
  const Operations bare = ListingOperations();
  EXPECT_EQ(bare - named, (Operations{8 * 5, 8 * 4, 8 * 2, 0}));
  test_support::AddOtherVendorFunctions(pci_, 0, 8);
  const Operations others = ListingOperations();
  EXPECT_EQ(others - bare, (Operations{8 * 1, 8 * 1, 0, 0}));
  for (int i = 0; i < 8; ++i) {
    const std::string pf = test_support::SpreadAddress(0x50, i);
    pci_.AddFunction(Makers(pf, HW_PCI_ID_TESSERA5));
    pci_.AddVirtualFunction(pf, 0, Makers(test_support::SpreadAddress(0x60, i), HW_PCI_VF_ID(HW_PCI_ID_TESSERA5)));
  }
  EXPECT_EQ(ListingOperations() - others, (Operations{8 * (5 + 5 + 2), 8 * (4 + 4), 8 * (2 + 2 + 2), 8 * 1}));
}

}  // namespace listing_records_test
