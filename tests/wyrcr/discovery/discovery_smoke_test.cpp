// Discovery over this machine's real /sys and /dev: lists what is there (often nothing),
// reads only, and must not fail when no device of the maker is present.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform_test.h"
#include "wyrcr/wyrcr.h"

namespace {

// Runs discovery twice over the same machine, first as one full record listing and then function
// by function from the sysfs directory. The fixture resets the platform state and caches around
// the test, so neither an earlier test's fake tree nor its remembered mode carries over. Because
// the hardware is unknown, the checks cover only consistency, and the details found are printed.
class RealSystemDiscoveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat_test::ResetAll();  // no test root: the machine's own tree
    plat_test::ResetCaches();
  }
  void TearDown() override {
    plat_test::ResetCaches();
    plat_test::ResetAll();
  }
};

// A null list and an empty one both give "-"; two names a and b give "a,b".
std::string joined(char **list) {
  std::string text;
  for (; list && *list; ++list) text += std::string(text.empty() ? "" : ",") + *list;
  return text.empty() ? "-" : text;
}

TEST_F(RealSystemDiscoveryTest, ListsWhatIsThereAndChangesNothing) {
  int mode = check_ul_mode();
  EXPECT_TRUE(mode == 0 || mode == 1);
  std::printf("user-level mode: %d\n", mode);

  // Starting at -1 means a null result that leaves the count unset fails the check below.
  int count = -1;
  dev_info *records = mdevices_info_v(MDEVS_ALL, &count, 1);
  EXPECT_EQ(records == nullptr, count == 0);
  std::printf("%d device record(s)\n", count);
  for (int i = 0; i < count; ++i) {
    const dev_info &r = records[i];
    std::printf("  %s type %#x %04x:%02x:%02x.%x id %04x:%04x numa %s rdma %s net %s vfs %u\n", r.dev_name, r.type,
                r.domain, r.bus, r.device, r.function, r.vendor_id, r.device_id, r.numa_node,
                joined(r.rdma_names).c_str(), joined(r.net_names).c_str(), r.vf_count);
  }
  mdevices_info_destroy(records, count);

  // Every PCI function of the machine through the per-function routines.
  std::error_code ec;
  // With the error code, a missing directory yields an empty loop instead of an exception.
  for (const auto &entry : std::filesystem::directory_iterator("/sys/bus/pci/devices", ec)) {
    std::string name = entry.path().filename().string();
    int is_path = 0;
    uint32_t d = 0, b = 0, dv = 0, f = 0;
    // Fields are hexadecimal: 0000:81:00.1 gives bus 0x81, function 1. Entries not yielding all
    // four are skipped.
    if (std::sscanf(name.c_str(), "%x:%x:%x.%x", &d, &b, &dv, &f) != 4) continue;
    char **rdma = get_ib_net_devs(d, b, dv, f, 1);
    char **net = get_ib_net_devs(d, b, dv, f, 0);
    char numa[WYRCR_NUMA_NODE_LEN];
    get_numa_node(d, b, dv, f, numa);
    uint16_t vf_count = 0;
    vf_info_t *vfs = get_vf_info(d, b, dv, f, &vf_count);
    uint8_t header[WYRCR_PCI_HEADER_LEN];
    // A failed read is accepted and printed as "unread".
    int header_read = read_pci_config_header(d, b, dv, f, header);
    EXPECT_NE(wyrcr_parse_name(name.c_str(), &is_path, &d, &b, &dv, &f), WYRCR_NAME_CLASS_NONE) << name;
    std::printf("  %s numa %s rdma %s net %s vfs %u header %s supported %d\n", name.c_str(), numa,
                joined(rdma).c_str(), joined(net).c_str(), vf_count, header_read == 0 ? "read" : "unread",
                is_supported_device(name.c_str()));
    destroy_ib_net_devs(rdma);
    destroy_ib_net_devs(net);
    // Each virtual function's name lists must be released before the array that holds their
    // pointers.
    for (uint16_t i = 0; i < vf_count; ++i) {
      destroy_ib_net_devs(vfs[i].rdma_names);
      destroy_ib_net_devs(vfs[i].net_names);
    }
    free(vfs);
  }
}

}  // namespace
