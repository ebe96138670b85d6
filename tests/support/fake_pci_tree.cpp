// A fake PCI system inside a temporary system tree.
#include "tests/support/fake_pci_tree.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "wyrcr/pci_ids.h"

namespace test_support {

namespace {

// Pads to at least four digits and ends the line, as in a sysfs attribute: 0x42 gives "0x0042\n".
std::string hex4(unsigned value) {
  char text[16];
  snprintf(text, sizeof text, "0x%04x\n", value);
  return text;
}

// Stores the low byte first, as PCI configuration space does, whatever the host's byte order:
// 0x1234 becomes 0x34 at `at` and 0x12 after it. Bits above the sixteenth are dropped, and at + 1
// must lie inside the space.
void put16(std::string &space, size_t at, uint32_t value) {
  space[at] = static_cast<char>(value & 0xFF);
  space[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// The relative target, like the kernel's, of a name directory's "device" link: up to the
// function's parent and down again by the address, so the text ends in the address.
std::string up_to_function(const PciFunction &f) {
  // The link lies in the name directory. "infiniband:NAME" is one level below the function, so two
  // steps up reach the function's parent; "infiniband/NAME" is one level deeper and takes three.
  return (f.flat_names ? "../../" : "../../../") + f.address;
}

}  // namespace

// The address must start with its four-digit domain: "0001:81:00.0" gives
// "/sys/devices/pci0001:00/0001:81:00.0".
std::string FakePciTree::DeviceDir(const std::string &address) {
  // The root bridge of the function's domain, like the kernel's "pci0000:00".
  return "/sys/devices/pci" + address.substr(0, 4) + ":00/" + address;
}

// Fills in only the identifying fields of the standard header, at their fixed offsets; all other
// bytes stay zero.
std::string FakePciTree::ConfigSpace(const PciFunction &f) {
  std::string space(256, '\0');
  put16(space, 0, f.vendor_id);
  put16(space, 2, f.device_id);
  space[8] = 0x01;  // revision
  // The 24-bit class code is split over bytes 9 to 11, lowest first: 0x020000 puts 0x00 at 9, then
  // 0x0200 as 0x00 at 10 and 0x02 at 11.
  space[9] = static_cast<char>(f.class_code & 0xFF);
  put16(space, 10, f.class_code >> 8);
  put16(space, 44, f.subsystem_vendor_id);
  put16(space, 46, f.subsystem_id);
  return space;
}

// The same identifiers go into the text files and the binary config file, so a reader of either
// sees one device. Optional parts appear only when their field is filled.
void FakePciTree::AddFunction(const PciFunction &f) {
  const std::string dir = DeviceDir(f.address);
  tree_.Dir(dir);
  tree_.Symlink("/sys/bus/pci/devices/" + f.address, dir);
  tree_.File(dir + "/vendor", hex4(f.vendor_id));
  tree_.File(dir + "/device", hex4(f.device_id));
  tree_.File(dir + "/config", ConfigSpace(f));
  char class_text[16];
  snprintf(class_text, sizeof class_text, "0x%06x\n", f.class_code);
  tree_.File(dir + "/class", class_text);  // what the system's own PCI listing reads
  if (!f.numa_node.empty()) tree_.File(dir + "/numa_node", f.numa_node + "\n");
  for (const std::string &name : f.rdma_names) {
    std::string name_dir = dir + (f.flat_names ? "/infiniband:" : "/infiniband/") + name;
    tree_.Dir(name_dir);
    tree_.Symlink(name_dir + "/device", up_to_function(f));
    // The class link leads to the name directory, whose "device" link leads back to the function,
    // so a search can go from a name to an address as well as the other way.
    tree_.Symlink("/sys/class/infiniband/" + name, name_dir);
  }
  for (const std::string &name : f.net_names) {
    std::string name_dir = dir + (f.flat_names ? "/net:" : "/net/") + name;
    tree_.Dir(name_dir);
    tree_.Symlink(name_dir + "/device", up_to_function(f));
    tree_.Symlink("/sys/class/net/" + name, name_dir);
  }
}

// Adds only the virtual function itself; `pf` is just an address here, and its own files come from
// a separate AddFunction. The two links let a reader go from parent to child by index and from
// child to parent.
void FakePciTree::AddVirtualFunction(const std::string &pf, int index, const PciFunction &vf) {
  AddFunction(vf);
  tree_.Symlink(DeviceDir(pf) + "/virtfn" + std::to_string(index), DeviceDir(vf.address));
  tree_.Symlink(DeviceDir(vf.address) + "/physfn", DeviceDir(pf));
}

void FakePciTree::AddDriverNode(const std::string &name, const std::string &text) {
  tree_.File("/dev/zun/" + name, text);
}

void FakePciTree::AddPerDeviceNode(const std::string &address, const std::string &suffix) {
  tree_.File("/dev/" + address + "_" + suffix, "");
}

void FakePciTree::AddProcBusPci(const PciFunction &f) {
  // "0000:03:00.0" -> "03/00.0"; "0001:81:00.0" -> "0001:81/00.0".
  std::string bus = f.address.substr(5, 2), slot = f.address.substr(8);
  std::string dir = f.address.compare(0, 4, "0000") == 0 ? bus : f.address.substr(0, 4) + ":" + bus;
  // Only the first 64 bytes, the standard header, are written; the subsystem identifiers at 44 to
  // 47 still fall inside it.
  tree_.File("/proc/bus/pci/" + dir + "/" + slot, ConfigSpace(f).substr(0, 64));
}

void BuildStandardPciScene(FakePciTree &pci, PciMode mode) {
  PciFunction pf;
  pf.address = "0000:03:00.0";
  pf.vendor_id = WYRCR_PCI_VENDOR_ID;
  pf.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
  pf.subsystem_vendor_id = WYRCR_PCI_VENDOR_ID;
  pf.subsystem_id = 0x0042;
  pf.numa_node = "1";
  pf.rdma_names = {"vrn5_0"};
  pf.net_names = {"ens3f0np0"};
  pci.AddFunction(pf);
  pci.AddProcBusPci(pf);

  // Being a copy of the first function, it keeps the same identifiers; what differs is its
  // address, names, layout and lack of a NUMA node.
  PciFunction second = pf;
  second.address = "0000:03:00.1";
  second.numa_node = "";
  second.rdma_names = {"vrn5_1"};
  second.net_names = {"ens3f1np1"};
  second.flat_names = true;
  pci.AddFunction(second);

  PciFunction vf0 = pf;
  vf0.address = "0000:03:00.2";
  vf0.device_id = HW_PCI_VF_ID(HW_PCI_ID_SIMULATED_ADAPTER);
  vf0.rdma_names = {"vrn5_2"};
  vf0.net_names = {"ens3f0v0"};
  pci.AddVirtualFunction(pf.address, 0, vf0);
  // Copied from vf0 for its virtual-function id; the names must be cleared, or their class links
  // would be made a second time.
  PciFunction vf1 = vf0;
  vf1.address = "0000:03:01.0";
  vf1.rdma_names.clear();
  vf1.net_names.clear();
  pci.AddVirtualFunction(pf.address, 1, vf1);

  PciFunction other_domain;
  other_domain.address = "0001:81:00.0";
  other_domain.vendor_id = WYRCR_PCI_VENDOR_ID;
  other_domain.device_id = HW_PCI_ID_TESSERA5;
  other_domain.rdma_names = {"vrn5_3"};
  pci.AddFunction(other_domain);
  pci.AddProcBusPci(other_domain);

  PciFunction foreign;
  foreign.address = "0000:05:00.0";
  foreign.vendor_id = 0x1234;
  // Shares the simulated adapter's device id, so only the vendor id tells the two apart.
  foreign.device_id = HW_PCI_ID_SIMULATED_ADAPTER;
  pci.AddFunction(foreign);
  PciFunction unsupported = other_domain;
  unsupported.address = "0000:06:00.0";
  unsupported.device_id = 0x0bad;
  unsupported.rdma_names.clear();
  pci.AddFunction(unsupported);

  TempTree &tree = pci.tree();
  // These two nodes exist in both modes, so a /dev/zun directory alone does not mean that driver
  // configuration nodes are there.
  tree.File("/dev/zun/gbox/gbox_0", "");
  tree.File("/dev/zun/retimer/wyr_rt0", "");
  if (mode == PciMode::kDriver) {
    pci.AddDriverNode("wyr4129_pciconf0", "domain:bus:dev.fn=0000:03:00.0 vsec_cap_mask=0x7\n");
    // Here the address stands on the second line, so a reader that looks at the first line alone
    // misses it.
    pci.AddDriverNode("wyr4129_pci_cr0", "bar_gw_offset = none\ndomain:bus:dev.fn=0000:03:00.0\n");
    pci.AddDriverNode("wyr4129_pciconf0.1", "domain:bus:dev.fn=0000:03:00.1\n");
    pci.AddDriverNode("wyr4121_pciconf0", "domain:bus:dev.fn=0001:81:00.0\n");
    pci.AddDriverNode("wyr9999_pciconf0", "no address here\n");
    pci.AddDriverNode("wyr4129_pciconf0_cable_0", "");
    pci.AddDriverNode(".lock", "");
  } else {
    pci.AddPerDeviceNode("0000:03:00.0", "zuncr");
    pci.AddPerDeviceNode("0000:03:00.0", "zunconf");
    pci.AddPerDeviceNode("0000:03:00.1", "zunconf");
  }
}

void AddExtraFunctions(FakePciTree &pci, int first, int last) {
  // The range is half open, so calls with 0, 8 and 8, 16 extend the host without overlap. From bus
  // 0x10, function 12288 would reach bus 0x40, where the other vendor's block starts.
  for (int i = first; i < last; ++i) {
    PciFunction f;
    f.address = SpreadAddress(0x10, i);
    f.vendor_id = WYRCR_PCI_VENDOR_ID;
    f.device_id = HW_PCI_VF_ID(HW_PCI_ID_SIMULATED_ADAPTER);
    f.rdma_names = {"vrn5_x" + std::to_string(i)};
    f.net_names = {"ensx" + std::to_string(i)};
    pci.AddFunction(f);
  }
}

void AddOtherVendorFunctions(FakePciTree &pci, int first, int last) {
  for (int i = first; i < last; ++i) {
    PciFunction f;
    f.address = SpreadAddress(0x40, i);
    f.vendor_id = kOtherVendorId;
    // Device ids run from 0x1000 to 0x1007, in step with the function number in the address.
    f.device_id = 0x1000 + static_cast<uint16_t>(i % 8);
    pci.AddFunction(f);
  }
}

size_t OtherVendorSlotsBeforeTheMakers(TempTree &tree) {
  const std::string devices = tree.Real("/sys/bus/pci/devices");
  DIR *dir = opendir(devices.c_str());
  if (!dir) return 0;
  std::vector<std::string> names;
  while (struct dirent *entry = readdir(dir)) names.emplace_back(entry->d_name);
  closedir(dir);
  // readdir promises no order. The addresses have fixed-width lower-case hex fields, so text order
  // is also address order.
  std::sort(names.begin(), names.end());
  size_t slots = 0;
  for (const std::string &name : names) {
    // Skips hidden entries and functions other than 0, so a device counts once; the size test
    // keeps the subtraction from wrapping. With only other-vendor functions 0 to 15 in the tree,
    // the result is 2.
    if (name[0] == '.' || name.size() < 2 || name.compare(name.size() - 2, 2, ".0") != 0) continue;
    std::ifstream vendor(devices + "/" + name + "/vendor");
    unsigned long id = 0;
    // Hex extraction accepts the "0x" prefix and stops at the newline; id is 0 if the file cannot
    // be read.
    vendor >> std::hex >> id;
    if (id == WYRCR_PCI_VENDOR_ID) break;
    ++slots;
  }
  return slots;
}

// A bus takes 32 devices of eight functions, 256 in all. With first_bus 0x10, i = 300 gives bus
// 0x11, device 37 % 32 = 5 and function 4: "0000:11:05.4". The bus must stay within 0xff to keep
// its two digits.
std::string SpreadAddress(int first_bus, int i) {
  char address[32];
  snprintf(address, sizeof address, "0000:%02x:%02x.%d", first_bus + i / 256, (i / 8) % 32, i % 8);
  return address;
}

}  // namespace test_support
