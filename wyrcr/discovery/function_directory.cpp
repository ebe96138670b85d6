// One PCI function's sysfs directory, read at most once: its name lists, virtual functions
// and NUMA node.
#include "wyrcr/discovery/function_directory.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "wyrcr/discovery/pci_sysfs_internal.h"

namespace wyrcr_sysfs {

namespace {

const char kAllocFailure[] = "Memory allocation failure for ib/net devices\n";
constexpr char kRdmaMarker[] = "infiniband:";
constexpr char kNetMarker[] = "net:";
constexpr size_t kVirtfnSize = 6;  // "virtfn"

// The number after "virtfn", for ordering virtual functions by their index.
unsigned long virtfn_index(const std::string &entry) { return strtoul(entry.c_str() + kVirtfnSize, nullptr, 10); }

// Whether an entry names something after the marker (anywhere in it).
bool has_name_after(const char *entry, const char *marker, size_t marker_size) {
  const char *at = strstr(entry, marker);
  return at && at[marker_size] != '\0';
}

}  // namespace

FunctionDirectory::FunctionDirectory(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function,
                                     int devices_fd)
    : path_set_(path_.set(domain, bus, device, function)), devices_fd_(devices_fd) {}

FunctionDirectory::~FunctionDirectory() {
  if (fd_ >= 0) plat_close(fd_);
}

void FunctionDirectory::list() {
  if (listing_ == Listing::kNotRead) read_entries();
}

const char *FunctionDirectory::locate(const char *name, int *dir_fd) {
  *dir_fd = fd_ >= 0 ? fd_ : devices_fd_;
  if (fd_ >= 0) return name;
  return FunctionPath::from(devices_fd_, path_set_ ? path_.entry(name) : nullptr);
}

void FunctionDirectory::read_entries() {
  listing_ = Listing::kFailed;
  if (!path_set_) return;
  fd_ = open_dir_at(devices_fd_, FunctionPath::from(devices_fd_, path_.dir()));
  if (fd_ < 0) return;
  try {
    DirectoryReader reader(fd_);
    while (const char *name = reader.next()) {
      if (strcmp(name, "infiniband") == 0) entries_.infiniband = true;
      if (strcmp(name, "net") == 0) entries_.net = true;
      if (has_name_after(name, kRdmaMarker, sizeof kRdmaMarker - 1)) entries_.flat_rdma.emplace_back(name);
      if (has_name_after(name, kNetMarker, sizeof kNetMarker - 1)) entries_.flat_net.emplace_back(name);
      if (strncmp(name, "virtfn", kVirtfnSize) == 0) entries_.virtfns.emplace_back(name);
    }
    std::sort(entries_.flat_rdma.begin(), entries_.flat_rdma.end());
    std::sort(entries_.flat_net.begin(), entries_.flat_net.end());
    std::sort(entries_.virtfns.begin(), entries_.virtfns.end());
    listing_ = Listing::kRead;
  } catch (const std::bad_alloc &) {
    entries_ = Entries();
    listing_ = Listing::kOutOfMemory;
  }
}

char **FunctionDirectory::names(bool rdma) {
  int dir_fd = -1;
  const char *kind = locate(rdma ? "infiniband" : "net", &dir_fd);
  if (!kind) return nullptr;
  try {
    std::vector<std::string> names;
    // The entries, when read, tell whether the name directory is there at all.
    const bool present = listing_ != Listing::kRead || (rdma ? entries_.infiniband : entries_.net);
    const bool listed = present && list_dir_at(dir_fd, kind, &names);
    if (!listed) {
      // Older kernels put "infiniband:NAME" and "net:NAME" entries in the device directory.
      list();
      if (listing_ == Listing::kOutOfMemory) throw std::bad_alloc();
      if (listing_ != Listing::kRead) return nullptr;
      const size_t marker_size = rdma ? sizeof kRdmaMarker - 1 : sizeof kNetMarker - 1;
      for (const std::string &entry : rdma ? entries_.flat_rdma : entries_.flat_net)
        names.push_back(entry.substr(entry.find(rdma ? kRdmaMarker : kNetMarker) + marker_size));
    }
    return make_name_list(names);
  } catch (const std::bad_alloc &) {
    fprintf(stderr, "%s", kAllocFailure);
    return nullptr;
  }
}

vf_info_t *FunctionDirectory::virtual_functions(uint16_t *count) {
  if (!count) return nullptr;
  *count = 0;
  list();
  if (listing_ == Listing::kOutOfMemory) {
    errno = ENOMEM;
    return nullptr;
  }
  if (listing_ != Listing::kRead || entries_.virtfns.empty()) return nullptr;
  std::vector<std::string> &virtfns = entries_.virtfns;
  vf_info_t *vfs = nullptr;
  size_t made = 0;
  try {
    if (virtfns.size() > UINT16_MAX) virtfns.resize(UINT16_MAX);
    std::stable_sort(virtfns.begin(), virtfns.end(), [](const std::string &a, const std::string &b) {
      return virtfn_index(a) < virtfn_index(b);
    });
    vfs = static_cast<vf_info_t *>(calloc(virtfns.size(), sizeof(vf_info_t)));
    if (!vfs) throw std::bad_alloc();
    for (const std::string &entry : virtfns) {
      // The entries were read, so the directory is open: the link is read inside it.
      char target[129];
      ssize_t n = plat_readlinkat(fd_, entry.c_str(), target, 128);
      if (n <= 0 || n > 127) continue;  // unreadable, or longer than a link to a function can be
      target[n] = '\0';
      const char *slash = strrchr(target, '/');
      const char *name = slash ? slash + 1 : target;
      vf_info_t *vf = &vfs[made];
      uint32_t d = 0, b = 0, dv = 0, f = 0;
      int is_path = 0;
      if (!copy_name(vf->name, sizeof vf->name, name) ||
          wyrcr_parse_name(name, &is_path, &d, &b, &dv, &f) == WYRCR_NAME_CLASS_NONE || is_path) {
        vf->name[0] = '\0';
        continue;
      }
      vf->domain = static_cast<uint16_t>(d);
      vf->bus = static_cast<uint8_t>(b);
      vf->device = static_cast<uint8_t>(dv);
      vf->function = static_cast<uint8_t>(f);
      ++made;  // counted before the lists, so that a failure below frees them too
      FunctionDirectory vf_dir(d, b, dv, f, devices_fd_);
      vf->rdma_names = vf_dir.names(true);
      vf->net_names = vf_dir.names(false);
    }
  } catch (const std::bad_alloc &) {
    destroy_vf_info(vfs, made);
    errno = ENOMEM;
    return nullptr;
  }
  if (made == 0) {
    free(vfs);
    return nullptr;
  }
  *count = static_cast<uint16_t>(made);
  return vfs;
}

void FunctionDirectory::numa_node(char *out) {
  if (!out) return;
  int dir_fd = -1;
  const char *name = locate("numa_node", &dir_fd);
  // Read on the stack and copied: the system's copy into a record's page, cold until then,
  // costs far more than this one.
  char text[WYRCR_NUMA_NODE_LEN];
  const FirstLine read = name ? read_first_line_at(dir_fd, name, text, sizeof text) : FirstLine::kNoFile;
  if (read == FirstLine::kNoFile) strcpy(text, "NA");
  memcpy(out, text, strlen(text) + 1);
}

}  // namespace wyrcr_sysfs
