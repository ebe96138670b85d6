// Small helpers shared by the discovery sources: bounded path formatting and copies,
// directory listings and link tests, all through the platform seam.
#ifndef BRENMOOR_WYRCR_SYSFS_UTIL_H
#define BRENMOOR_WYRCR_SYSFS_UTIL_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace wyrcr_sysfs {

// Directory of all PCI functions.
constexpr const char *kPciDevices = "/sys/bus/pci/devices";

// snprintf into out; false (and out emptied) when the text does not fit.
bool format(char *out, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));

// Copies src into out of `size` bytes; false, with out left empty, when src does not fit.
bool copy_name(char *out, size_t size, const char *src);

// The names of a directory's entries, without "." and "..", sorted. False when the
// directory cannot be opened. May throw std::bad_alloc.
bool list_dir(const char *path, std::vector<std::string> *names);

// True when `path` exists as a name (a dangling link counts).
bool exists_entry(const char *path);

// The PCI function's sysfs directory "/sys/bus/pci/devices/DDDD:BB:DD.F" into out.
bool function_dir(char *out, size_t size, uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);

// True when the function has a "physfn" link (it is a virtual function).
bool is_virtual_function(const char *function_name);

// A null-terminated list of copies of `names` (null for an empty vector); throws
// std::bad_alloc after freeing what it made.
char **make_name_list(const std::vector<std::string> &names);

}  // namespace wyrcr_sysfs

#endif
