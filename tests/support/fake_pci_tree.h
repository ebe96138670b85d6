// A fake PCI system inside a temporary system tree: sysfs functions with their
// configuration headers, RDMA and network names (current and older flat layout), NUMA
// nodes and virtual functions; /sys/class/infiniband links; /proc/bus/pci files; the
// driver's node directory /dev/zun and the per-device driver nodes under /dev.
#ifndef BRENMOOR_TESTS_SUPPORT_FAKE_PCI_TREE_H
#define BRENMOOR_TESTS_SUPPORT_FAKE_PCI_TREE_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_tree.h"

namespace test_support {

struct PciFunction {
  std::string address;  // "0000:03:00.0"
  uint16_t vendor_id = 0;
  uint16_t device_id = 0;
  uint32_t class_code = 0x020000;
  uint16_t subsystem_vendor_id = 0;
  uint16_t subsystem_id = 0;
  std::string numa_node = "0";  // empty: the function has no numa_node file
  std::vector<std::string> rdma_names;
  std::vector<std::string> net_names;
  bool flat_names = false;  // older layout: "infiniband:NAME" and "net:NAME" entries
};

class FakePciTree {
 public:
  explicit FakePciTree(TempTree &tree) : tree_(tree) {}

  // The function's directory under /sys/devices, its /sys/bus/pci/devices link, its
  // vendor, device, config and numa_node files, its names and their class links.
  void AddFunction(const PciFunction &function);
  // Adds `vf` and makes it virtual function `index` of the physical function `pf`.
  void AddVirtualFunction(const std::string &pf, int index, const PciFunction &vf);
  // A driver node /dev/zun/<name> whose text is `text` (the driver reports the node's
  // address as "domain:bus:dev.fn=DDDD:BB:DD.F").
  void AddDriverNode(const std::string &name, const std::string &text);
  // The per-device driver node "/dev/DDDD:BB:DD.F_<suffix>" ("zuncr" or "zunconf").
  void AddPerDeviceNode(const std::string &address, const std::string &suffix);
  // The function's configuration file under /proc/bus/pci ("BB/DD.F" in domain 0,
  // "DDDD:BB/DD.F" otherwise).
  void AddProcBusPci(const PciFunction &function);

  // The directory that /sys/bus/pci/devices/<address> links to.
  static std::string DeviceDir(const std::string &address);
  // A 256-byte configuration space with the function's identifiers.
  static std::string ConfigSpace(const PciFunction &function);

  TempTree &tree() { return tree_; }

 private:
  TempTree &tree_;
};

// The scene most discovery tests share (vendor is the maker's unless said otherwise):
//   0000:03:00.0  adapter HW_PCI_ID_SIMULATED_ADAPTER, RDMA vrn5_0, net ens3f0np0, NUMA "1", virtual functions
//                 0 = 0000:03:00.2 (vrn5_2, ens3f0v0) and 1 = 0000:03:01.0 (no names)
//   0000:03:00.1  second function, flat names infiniband:vrn5_1 and net:ens3f1np1, no NUMA
//   0001:81:00.0  adapter HW_PCI_ID_TESSERA5 in domain 1, RDMA vrn5_3
//   0000:05:00.0  another vendor's device; 0000:06:00.0 the maker's, unsupported id 0x0bad
//   /proc/bus/pci files for 0000:03:00.0 and 0001:81:00.0
// Driver mode adds /dev/zun: wyr4129_pciconf0 and wyr4129_pci_cr0 (0000:03:00.0),
// wyr4129_pciconf0.1 (0000:03:00.1), wyr4121_pciconf0 (0001:81:00.0), wyr9999_pciconf0 (no
// address), wyr4129_pciconf0_cable_0, a hidden .lock, gbox/gbox_0 and retimer/wyr_rt0.
// User-level mode has no driver configuration nodes: /dev/zun holds only gbox/gbox_0 and
// retimer/wyr_rt0, and /dev holds the per-device nodes 0000:03:00.0_zuncr,
// 0000:03:00.0_zunconf and 0000:03:00.1_zunconf.
enum class PciMode { kDriver,
                     kUserLevel };
void BuildStandardPciScene(FakePciTree &pci, PciMode mode);

// Functions `first` to `last` - 1 of a host with many virtual functions of the maker's
// (the simulated adapter's virtual-function id), eight to a device from 0000:10:00.0 on,
// clear of the standard scene; function i has RDMA name "vrn5_x<i>" and network name
// "ensx<i>".
void AddExtraFunctions(FakePciTree &pci, int first, int last);

// A vendor id that is not the maker's.
inline constexpr uint16_t kOtherVendorId = 0x1b2c;
// Functions `first` to `last` - 1 of another vendor, eight to a device from 0000:40:00.0 on,
// clear of the standard scene and of the functions above; no RDMA or network names.
void AddOtherVendorFunctions(FakePciTree &pci, int first, int last);
// Functions of other vendors ending in ".0" that come before the first of the maker's in
// name order, the order the search for the maker's first function takes: those it meets on
// its way (all of them when the maker has none).
size_t OtherVendorSlotsBeforeTheMakers(TempTree &tree);
// Function i of a block laid out eight to a device from bus `first_bus`, device 0, on.
std::string SpreadAddress(int first_bus, int i);

}  // namespace test_support

#endif
