// Sysfs text is read by discovery: a function's vendor, device and NUMA files, its
// configuration header, its virtual-function links and the names of the functions beside
// it. Any content must be read within the readers' buffers, and every record discovery
// returns must be released whole.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/fuzz/fuzz_tree.h"
#include "wyrcr/discovery/pci_sysfs_internal.h"
#include "wyrcr/wyrcr.h"

namespace {

constexpr const char *kFunction = "/sys/bus/pci/devices/0000:03:00.0";

void CheckRecords(dev_info *records, int count) {
  if (count < 0 || (count > 0 && !records)) __builtin_trap();
  for (int i = 0; i < count; ++i)
    if (!memchr(records[i].dev_name, 0, sizeof records[i].dev_name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // vendor, device, numa_node, config, the target of virtfn0, the name of a function beside
  // the adapter, and the target of its physfn link.
  std::vector<std::string> pieces = fuzz_tree::Pieces(data, size, 7);
  fuzz_tree::Clear();
  const std::string dir = kFunction;
  fuzz_tree::Write(dir + "/vendor", pieces[0]);
  fuzz_tree::Write(dir + "/device", pieces[1]);
  fuzz_tree::Write(dir + "/numa_node", pieces[2]);
  fuzz_tree::Write(dir + "/config", pieces[3]);
  fuzz_tree::Link(dir + "/virtfn0", pieces[4]);
  if (!pieces[5].empty() && pieces[5].find('/') == std::string::npos && pieces[5][0] != '.') {
    fuzz_tree::Write("/sys/bus/pci/devices/" + pieces[5] + "/vendor", pieces[0]);
    fuzz_tree::Link("/sys/bus/pci/devices/" + pieces[5] + "/physfn", pieces[6]);
  }
  plat_test::ResetCaches();

  char numa[WYRCR_NUMA_NODE_LEN + 8];
  memset(numa, 0x5a, sizeof numa);
  get_numa_node(0, 3, 0, 0, numa);
  for (size_t i = WYRCR_NUMA_NODE_LEN; i < sizeof numa; ++i)
    if (numa[i] != 0x5a) __builtin_trap();

  uint16_t vf_count = 0;
  vf_info_t *vfs = get_vf_info(0, 3, 0, 0, &vf_count);
  if (vfs) wyrcr_sysfs::destroy_vf_info(vfs, vf_count);

  uint8_t pairs[2 * WYRCR_MAX_PHYSICAL_FUNCS];
  int found = get_physical_funcs(0, 3, 0, pairs);
  if (found > WYRCR_MAX_PHYSICAL_FUNCS) __builtin_trap();

  uint8_t header[WYRCR_PCI_HEADER_LEN];
  (void)read_pci_config_header(0, 3, 0, 0, header);
  (void)is_supported_device("0000:03:00.0");

  int count = 0;
  dev_info *records = mdevices_info_v_ul(0xFFFFFF, &count, 1);
  CheckRecords(records, count);
  mdevices_info_destroy_ul(records, count);
  return 0;
}
