// The device record a handle opened by PCI address carries, in user-level mode: the record
// that discovery of every function gives for that address (less its virtual functions),
// read from the function's own files, so the files an open reads do not grow with the
// functions of the host.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "sim/sim_adapter.h"
#include "tests/support/fake_pci_tree.h"
#include "tests/support/temp_tree.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/wyrcr_ul_com.h"

namespace open_record_test {

using test_support::PciMode;

std::vector<std::string> list_of(char **list) {
  std::vector<std::string> names;
  for (; list && *list; ++list) names.emplace_back(*list);
  return names;
}

// Every field of `got` equals that of `want`, but the device name, which the handle sets to
// the name it was opened by, and the virtual functions, which stay with discovery.
void ExpectSameRecord(const dev_info &got, const dev_info &want, const std::string &opened_by) {
  EXPECT_EQ(got.type, want.type);
  EXPECT_STREQ(got.dev_name, opened_by.c_str());
  EXPECT_EQ(got.ul_discovered, want.ul_discovered);
  EXPECT_EQ(got.domain, want.domain);
  EXPECT_EQ(got.bus, want.bus);
  EXPECT_EQ(got.device, want.device);
  EXPECT_EQ(got.function, want.function);
  EXPECT_EQ(got.device_id, want.device_id);
  EXPECT_EQ(got.vendor_id, want.vendor_id);
  EXPECT_EQ(got.class_code, want.class_code);
  EXPECT_EQ(got.subsystem_id, want.subsystem_id);
  EXPECT_EQ(got.subsystem_vendor_id, want.subsystem_vendor_id);
  EXPECT_EQ(memcmp(got.cr_name, want.cr_name, sizeof got.cr_name), 0) << got.cr_name << " / " << want.cr_name;
  EXPECT_EQ(memcmp(got.conf_name, want.conf_name, sizeof got.conf_name), 0)
      << got.conf_name << " / " << want.conf_name;
  EXPECT_EQ(memcmp(got.numa_node, want.numa_node, sizeof got.numa_node), 0)
      << got.numa_node << " / " << want.numa_node;
  EXPECT_EQ(list_of(got.rdma_names), list_of(want.rdma_names));
  EXPECT_EQ(list_of(got.net_names), list_of(want.net_names));
  EXPECT_EQ(got.vf_info, nullptr);
  EXPECT_EQ(got.vf_count, 0);
}

// The user-level records of every function, as discovery lists them.
struct AllRecords {
  dev_info *records = nullptr;
  int count = 0;
  AllRecords() { records = mdevices_info_v_ul(MDEVS_ALL, &count, 1); }
  ~AllRecords() { mdevices_info_destroy_ul(records, count); }
  const dev_info *Find(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) const {
    for (int i = 0; i < count; ++i) {
      const dev_info &r = records[i];
      if (r.domain == domain && r.bus == bus && r.device == device && r.function == function) return &r;
    }
    return nullptr;
  }
};

struct Case {
  const char *what;
  const char *address;
  uint32_t domain, bus, device, function;
  bool openable;  // the simulated adapter stands behind the function
};

// The standard user-level scene, the simulated adapter behind the per-device driver nodes
// of 0000:03:00.0 and the configuration files of the other functions below, and a function
// 0000:07:00.0 whose sysfs entry is a link that loops.
class OpenRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetCaches();
    test_support::BuildStandardPciScene(pci_, PciMode::kUserLevel);
    tree_.Symlink("/sys/bus/pci/devices/0000:07:00.0", "/sys/bus/pci/devices/0000:07:00.1");
    tree_.Symlink("/sys/bus/pci/devices/0000:07:00.1", "/sys/bus/pci/devices/0000:07:00.0");
    adapter_.AddDriverNode("/dev/0000:03:00.0_zuncr");
    adapter_.AddDriverNode("/dev/0000:03:00.0_zunconf");
    for (const char *address : {"0001:81:00.0", "0000:03:00.2"})
      adapter_.AddConfigFile(std::string("/sys/bus/pci/devices/") + address + "/config");
    plat_test::RecordSleeps(true);
    ASSERT_EQ(check_ul_mode(), 1);
  }
  void TearDown() override {
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }

  test_support::TempTree tree_;
  test_support::FakePciTree pci_{tree_};
  sim::SimAdapter adapter_;
};

const Case kCases[] = {
    {"function with the driver's per-device nodes", "0000:03:00.0", 0, 3, 0, 0, true},
    {"function without a driver, in domain 1", "0001:81:00.0", 1, 0x81, 0, 0, true},
    {"virtual function", "0000:03:00.2", 0, 3, 0, 2, true},
    {"function behind a looping link", "0000:07:00.0", 0, 7, 0, 0, false},
};

TEST_F(OpenRecordTest, RecordOfTheAddressIsTheOneDiscoveryGives) {
  AllRecords all;
  ASSERT_NE(all.records, nullptr);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.what);
    const dev_info *want = all.Find(c.domain, c.bus, c.device, c.function);
    ASSERT_EQ(want != nullptr, c.openable);  // discovery cannot read a function behind a loop

    // The record step of the user-level open on its own.
    mfile bare;
    memset(&bare, 0, sizeof bare);
    int result = init_dev_info_ul(&bare, c.address, c.domain, c.bus, c.device, c.function);
    if (want) {
      ASSERT_EQ(result, 0);
      ASSERT_NE(bare.dinfo, nullptr);
      ExpectSameRecord(*bare.dinfo, *want, c.address);
      free_dev_info_ul(&bare);
    } else {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(bare.dinfo, nullptr);
    }

    // The whole open by address.
    errno = 0;
    mfile *h = mopen(c.address);
    if (!c.openable) {
      EXPECT_EQ(h, nullptr);
      continue;
    }
    ASSERT_NE(h, nullptr) << strerror(errno);
    ASSERT_NE(h->dinfo, nullptr);
    // The driver-node road names the record by its CR node, the others by the address.
    const std::string opened_by =
        c.bus == 3 && c.function == 0 ? std::string("/dev/") + c.address + "_zuncr" : std::string(c.address);
    ExpectSameRecord(*h->dinfo, *want, opened_by);
    EXPECT_EQ(mclose(h), 0);
  }
}

// Files and directories one open by address and its close read: in a new process (`fresh`:
// user-level mode not yet decided, which the named function then decides), or once the
// process has decided it.
uint64_t OpensOfOneOpen(const char *address, bool fresh) {
  plat_test::ResetCaches();
  if (!fresh) {
    EXPECT_EQ(check_ul_mode(), 1);
  }
  plat_test::ResetOpenCounts();
  mfile *h = mopen(address);
  EXPECT_NE(h, nullptr) << address << ": " << strerror(errno);
  mclose(h);
  return plat_test::Opens().total();
}

TEST_F(OpenRecordTest, FilesAnOpenReadsDoNotGrowWithTheHostsFunctions) {
  const char *addresses[] = {"0000:03:00.0", "0001:81:00.0"};
  struct Figures {
    uint64_t fresh[2], later[2];
  } alone, with_few, with_many;
  auto measure = [&](Figures *f) {
    for (int i = 0; i < 2; ++i) {
      f->fresh[i] = OpensOfOneOpen(addresses[i], true);
      f->later[i] = OpensOfOneOpen(addresses[i], false);
    }
  };
  measure(&alone);
  test_support::AddExtraFunctions(pci_, 0, 8);
  measure(&with_few);
  test_support::AddExtraFunctions(pci_, 8, 300);
  measure(&with_many);
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(addresses[i]);
    EXPECT_GT(alone.later[i], 0u);
    EXPECT_EQ(with_few.later[i], alone.later[i]);
    EXPECT_EQ(with_many.later[i], alone.later[i]);
    // A new process decides user-level mode from the named function: the driver's directory
    // and that function's own vendor and device files, no search of the function directory.
    EXPECT_EQ(alone.fresh[i], alone.later[i] + 3);
    EXPECT_EQ(with_few.fresh[i], alone.fresh[i]);
    EXPECT_EQ(with_many.fresh[i], alone.fresh[i]);
  }
}

TEST_F(OpenRecordTest, UserLevelModeIsDecidedOncePerProcess) {
  test_support::AddExtraFunctions(pci_, 0, 50);
  plat_test::ResetCaches();
  plat_test::ResetOpenCounts();
  ASSERT_EQ(check_ul_mode(), 1);
  const plat_test::OpenCounts first = plat_test::Opens();
  // One listing of the driver's directory and one of the functions, which ends at the first
  // function of the maker's that the library supports: at worst after the other vendor's
  // function (its vendor file) and the unsupported one (vendor and device files), then the
  // function found (vendor and device files). No record is built.
  EXPECT_EQ(first.dirs, 2u);
  EXPECT_LE(first.files, 5u);
  plat_test::ResetOpenCounts();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(check_ul_mode(), 1);
  EXPECT_EQ(plat_test::Opens().total(), 0u);
}

}  // namespace open_record_test
