// The sysfs directory of one PCI function, read at most once for all that discovery asks of
// it: RDMA and network interface names, virtual functions and the NUMA node.
#ifndef BRENMOOR_WYRCR_FUNCTION_DIRECTORY_H
#define BRENMOOR_WYRCR_FUNCTION_DIRECTORY_H

#ifndef BRENMOOR_INSIDE_WYRCR
#error "this header is internal to the access library"
#endif

#include <stdint.h>

#include <string>
#include <vector>

#include "wyrcr/discovery/sysfs_util.h"
#include "wyrcr/wyrcr.h"

namespace wyrcr_sysfs {

class FunctionDirectory {
 public:
  // With `devices_fd` (the PCI device directory, open) the function's directory and, until
  // it is open, its files are looked up inside that directory; negative: by their paths.
  FunctionDirectory(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function, int devices_fd = -1);
  ~FunctionDirectory();
  FunctionDirectory(const FunctionDirectory &) = delete;
  FunctionDirectory &operator=(const FunctionDirectory &) = delete;

  // Reads the directory's entries now. Without this call they are read when a name list
  // needs them (its own directory is missing); with it, a name directory that the entries
  // show missing is not tried. The directory stays open once read, and the files and name
  // directories read after it are opened inside it.
  void list();

  // The directory's descriptor while it is open (after its entries were read), else -1.
  int descriptor() const { return fd_; }

  // The names of get_ib_net_devs: the entries of the "infiniband" (rdma) or "net"
  // directory or, when that directory cannot be read, the text after "infiniband:" or
  // "net:" in the function directory's entries; null when there are none. A failed
  // allocation is reported on standard error and gives null.
  char **names(bool rdma);

  // The virtual functions of get_vf_info, ordered by their "virtfn" index, with their
  // own name lists: null and count 0 when there are none.
  vf_info_t *virtual_functions(uint16_t *count);

  // The NUMA node text of get_numa_node into out (WYRCR_NUMA_NODE_LEN bytes).
  void numa_node(char *out);

 private:
  enum class Listing { kNotRead,
                       kRead,
                       kFailed,
                       kOutOfMemory };

  // Entries of interest, each group in the order of its names.
  struct Entries {
    bool infiniband = false, net = false;          // the name directories are there
    std::vector<std::string> flat_rdma, flat_net;  // text after "infiniband:" and "net:"
    std::vector<std::string> virtfns;
  };

  void read_entries();
  // The directory to open the entry `name` in and the name to open there: the function's
  // own directory when it is open, else the device directory when it is given, else none
  // (-1) and the entry's whole path. Null when the path does not fit.
  const char *locate(const char *name, int *dir_fd);

  FunctionPath path_;
  bool path_set_ = false;
  int devices_fd_;
  int fd_ = -1;
  Listing listing_ = Listing::kNotRead;
  Entries entries_;
};

}  // namespace wyrcr_sysfs

#endif
