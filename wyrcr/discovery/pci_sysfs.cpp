// What sysfs tells about one PCI function: its configuration header, RDMA and network
// interface names, NUMA node, virtual functions, sibling physical functions, BAR 0 range
// and whether the library supports it.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "wyrcr/pci_ids.h"
#include "wyrcr/discovery/function_directory.h"
#include "wyrcr/discovery/pci_sysfs_internal.h"
#include "wyrcr/discovery/sysfs_util.h"
#include "wyrcr/wyrcr.h"
#include "wyrcr/support/trace.h"

using wyrcr_sysfs::FirstLine;
using wyrcr_sysfs::format;
using wyrcr_sysfs::FunctionPath;
using wyrcr_sysfs::kPciDevices;
using wyrcr_sysfs::read_first_line_at;

namespace wyrcr_sysfs {

// A null buffer, or an address whose path does not fit, ends in 1 with no message, even when open
// failures are to be reported. The path is built in either case, since the messages name it even
// when the file is opened through dir_fd.
int read_config_header(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, uint8_t *buffer,
                       bool report_open_failure, int dir_fd) {
  FunctionPath function_path;
  const char *path = nullptr;
  if (!buffer || !function_path.set(domain, bus, device, function) || !(path = function_path.entry("config")))
    return 1;
  // Inside the function's open directory only the file's own name is looked up.
  int fd = dir_fd >= 0 ? plat_openat(dir_fd, "config", O_RDONLY) : plat_open(path, O_RDONLY);
  if (fd < 0) {
    if (report_open_failure) fprintf(stderr, "Failed to open (%s) for reading: %s\n", path, strerror(errno));
    return 1;
  }
  size_t got = 0;
  // End of file does not set errno, so clearing it first keeps a leftover error from an earlier
  // call out of the short-read message below.
  errno = 0;
  while (got < WYRCR_PCI_HEADER_LEN) {
    ssize_t n = plat_read(fd, buffer + got, WYRCR_PCI_HEADER_LEN - got);
    // An interrupted read is repeated. A read may also return fewer bytes than asked for, so the
    // loop goes on from `got` until the header is whole, the file ends or a read fails.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // Kept aside because closing the descriptor may change errno before the message is printed.
  int saved = errno;
  plat_close(fd);
  if (got < WYRCR_PCI_HEADER_LEN) {
    fprintf(stderr, "Failed to read from (%s): %s\n", path, strerror(saved));
    return 1;
  }
  return 0;
}

int supported_device_at(int devices_fd, const char *pci_name) {
  FunctionPath function_path;
  const char *path = nullptr;
  if (!pci_name || !function_path.set(pci_name) || !(path = function_path.entry("device"))) return 0;
  // Inside the open device directory the function's name and the file's are looked up.
  const char *name = FunctionPath::from(devices_fd, path);
  char line[64];
  FirstLine read = read_first_line_at(devices_fd, name, line, sizeof line);
  // A device file that does not open counts as supported, while one that opens but gives no line,
  // or no number, counts as unsupported.
  if (read == FirstLine::kNoFile) return 1;
  if (read == FirstLine::kNoLine) return 0;
  char *end = nullptr;
  // Base 0 takes the radix from the text's own prefix, so "0x1234" is read as hexadecimal 4660.
  unsigned long id = strtoul(line, &end, 0);
  if (end == line) return 0;
  return is_supported_devid(static_cast<uint32_t>(id));
}

// Reads up to byte 47, so the header must hold at least 48 bytes. Only the identifier fields of
// the record are written. Words are put together byte by byte, so the result does not depend on
// the host's byte order: bytes 0x34 0x12 give 0x1234.
void parse_config_header(const uint8_t *header, dev_info *record) {
  auto word16 = [header](size_t at) { return static_cast<uint16_t>(header[at] | header[at + 1] << 8); };
  auto word32 = [header](size_t at) {
    // Each byte is widened to unsigned before the shift, because a byte promoted to int and
    // shifted by 24 could reach the sign bit.
    return static_cast<uint32_t>(header[at]) | static_cast<uint32_t>(header[at + 1]) << 8 |
           static_cast<uint32_t>(header[at + 2]) << 16 | static_cast<uint32_t>(header[at + 3]) << 24;
  };
  record->vendor_id = word16(0);
  record->device_id = word16(2);
  // The low byte of this word is the revision and the upper three are the class code, so
  // 0x02000001 gives 0x020000.
  record->class_code = word32(8) >> 8;
  uint32_t subsystem = word32(44);
  record->subsystem_vendor_id = static_cast<uint16_t>(subsystem & 0xFFFF);
  record->subsystem_id = static_cast<uint16_t>(subsystem >> 16);
}

// Either name list of a record may be null, since destroy_ib_net_devs accepts that. `count` must
// not exceed the number of records in the array.
void destroy_vf_info(vf_info_t *vfs, size_t count) {
  if (!vfs) return;
  for (size_t i = 0; i < count; ++i) {
    destroy_ib_net_devs(vfs[i].net_names);
    destroy_ib_net_devs(vfs[i].rdma_names);
  }
  free(vfs);
}

}  // namespace wyrcr_sysfs

extern "C" {

int read_pci_config_header(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, uint8_t *buffer) {
  return wyrcr_sysfs::read_config_header(domain, bus, device, function, buffer, false, -1);
}

char **get_ib_net_devs(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, int rdma) {
  return wyrcr_sysfs::FunctionDirectory(domain, bus, device, function).names(rdma != 0);
}

// Stops at the first null pointer, so it also frees a list that make_name_list had only partly
// filled.
void destroy_ib_net_devs(char **list) {
  if (!list) return;
  for (char **name = list; *name; ++name) free(*name);
  free(list);
}

void get_numa_node(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, char *out) {
  wyrcr_sysfs::FunctionDirectory(domain, bus, device, function).numa_node(out);
}

vf_info_t *get_vf_info(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, uint16_t *count) {
  return wyrcr_sysfs::FunctionDirectory(domain, bus, device, function).virtual_functions(count);
}

// Writes (device, function) byte pairs to `out`, which needs room for 2 * WYRCR_MAX_PHYSICAL_FUNCS
// bytes; a null `out` only counts. Returns the number of pairs, -2 when the device directory
// cannot be listed, or -1 with errno ENOMEM when memory runs out.
int get_physical_funcs(uint32_t domain, uint32_t bus, uint32_t device, uint8_t *out) {
  char prefix[32];
  // Device 0 takes in every device on the bus: domain 0, bus 3 gives "0000:03:", which matches
  // 0000:03:00.1 and 0000:03:01.1 alike. Another device number narrows the match to its own
  // functions, as in "0000:03:02.".
  if (device == 0)
    format(prefix, sizeof prefix, "%04x:%02x:", domain, bus);
  else
    format(prefix, sizeof prefix, "%04x:%02x:%02x.", domain, bus, device);
  try {
    std::vector<std::string> entries;
    if (!wyrcr_sysfs::list_dir(kPciDevices, &entries)) return -2;
    int pairs = 0;
    for (const std::string &entry : entries) {
      if (pairs >= WYRCR_MAX_PHYSICAL_FUNCS) break;
      // Function 0 of a device is never reported, only its siblings.
      if (entry.find(prefix) == std::string::npos || endswith(entry.c_str(), ".0")) continue;
      size_t dot = entry.rfind('.');
      // Two characters must stand before the dot, or `dot - 2` below would wrap around, and at
      // least one must follow it.
      if (dot == std::string::npos || dot < 2 || dot + 1 == entry.size()) continue;
      if (wyrcr_sysfs::is_virtual_function(entry.c_str())) continue;
      // For "0000:03:00.1" the dot is at index 10, so the two characters from index 8 give device
      // 0 and the text after the dot gives function 1.
      std::string dev_digits = entry.substr(dot - 2, 2);
      char *end = nullptr;
      unsigned long dev = strtoul(dev_digits.c_str(), &end, 16);
      if (*end != '\0') continue;
      unsigned long fn = strtoul(entry.c_str() + dot + 1, &end, 10);
      if (*end != '\0' || fn > 7) continue;  // a PCI function number is 0 to 7
      if (out) {
        out[2 * pairs] = static_cast<uint8_t>(dev);
        out[2 * pairs + 1] = static_cast<uint8_t>(fn);
      }
      ++pairs;
    }
    return pairs;
  } catch (const std::bad_alloc &) {
    // The exception is turned into a return value here, so that it does not leave a function with
    // C linkage.
    errno = ENOMEM;
    return -1;
  }
}

int is_supported_device(const char *pci_name) { return wyrcr_sysfs::supported_device_at(-1, pci_name); }

// Returns the start address and, when `size` is given, stores the length. Failure is all ones with
// errno ENOENT, and `*size` is then left untouched.
uint64_t wyrcr_sysfs_get_offset(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, int region,
                                uint64_t *size) {
  char path[WYRCR_DEV_NAME_LEN];
  FILE *file = nullptr;
  if (format(path, sizeof path, "%s/%4.4x:%2.2x:%2.2x.%1.1x/resource", kPciDevices, domain, bus, device, function))
    file = plat_fopen(path, "r");
  if (!file) {
    errno = ENOENT;
    return static_cast<uint64_t>(-1);
  }
  unsigned long long start = 0, end = 0, flags = 0;
  char line[256];
  int cnt = 0;
  if (fgets(line, sizeof line, file)) cnt = sscanf(line, "0x%llx 0x%llx 0x%llx", &start, &end, &flags);
  fclose(file);
  wyrcr_trace("-D- proc: region %d size values: cnt=%d, start=%#llx, end=%#llx\n", region, cnt, start, end);
  if (cnt != 3) {
    errno = ENOENT;
    return static_cast<uint64_t>(-1);
  }
  // The end address is inclusive: 0xf0000000 to 0xf1ffffff is 0x2000000 bytes.
  if (size) *size = end - start + 1;
  return start;
}

// Returns 1 for any device id except the two oldest adapters' ids, and 0 also when the header
// cannot be read.
int check_force_config(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  uint8_t header[WYRCR_PCI_HEADER_LEN];
  if (read_pci_config_header(domain, bus, device, function, header) != 0) return 0;
  uint32_t device_id = static_cast<uint32_t>(header[2] | header[3] << 8);
  return device_id != WYRCR_OLDEST_ADAPTER_DEVID_1 && device_id != WYRCR_OLDEST_ADAPTER_DEVID_2;
}

}  // extern "C"
