// The rows of each road the timing program measures; each prints its own table.
#ifndef BRENMOOR_TESTS_BENCH_ROADS_H
#define BRENMOOR_TESTS_BENCH_ROADS_H

namespace bench {

// The PCI address of the simulated adapter on both PCI-address roads.
constexpr char kAdapterAddress[] = "0000:e2:00.0";

// The commands against the simulated-adapter server over loopback, through a relay that
// counts the remote protocol's requests.
void remote_road(int runs);
// Device records and a remote open over fake PCI systems (neither may depend on more than
// the functions they read).
void discovery(int runs);
// The commands in this process by PCI address on the user-level road (the simulated adapter
// behind the function's configuration file), and an open by PCI address beside 8, 100,
// 1,000 and 5,000 extra functions: file opens and time.
void pci_address_in_process(int runs);
// The unmodified binary by PCI address, its configuration file served by FUSE in a private
// mount namespace.
void pci_address_over_fuse(int runs);
// The full device listing beside lspci on the same fake sysfs tree at 1,000 and 5,000
// functions: CPU time of each as a process of its own, and the heap per record.
void listing_vs_lspci(int runs);
// The listing's own process: every record under the test root `root`; 0 when it found any.
int listing_child(const char *root);
// The in-band road over the simulated InfiniBand fabric: MADs per command.
void inband_road(int runs);

}  // namespace bench

#endif
