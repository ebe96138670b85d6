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

// The entries of a directory open at a descriptor, read by the seam straight into a
// bounded buffer of its own (no stream, nothing on the heap).
class DirectoryReader {
 public:
  explicit DirectoryReader(int dir_fd) : fd_(dir_fd) {}
  DirectoryReader(const DirectoryReader &) = delete;
  DirectoryReader &operator=(const DirectoryReader &) = delete;
  // The next entry's name, "." and ".." passed over, in the directory's own order; null at
  // the end or when a read fails (then failed() is true).
  const char *next();
  bool failed() const { return failed_; }

 private:
  int fd_;
  bool failed_ = false;
  size_t size_ = 0, at_ = 0;
  alignas(8) char buffer_[16384];
};

// The names of a directory's entries, without "." and "..", sorted. False when the
// directory cannot be opened. May throw std::bad_alloc.
bool list_dir(const char *path, std::vector<std::string> *names);
// The same for the directory `name` inside the directory open at `dir_fd` (by `name` alone
// when dir_fd is negative).
bool list_dir_at(int dir_fd, const char *name, std::vector<std::string> *names);
// Opens the directory `name` inside the directory open at `dir_fd` (by `name` alone when
// dir_fd is negative): its descriptor, or -1.
int open_dir_at(int dir_fd, const char *name);

// The sysfs PCI device directory (kPciDevices), open for the life of the object: the
// functions' files and directories are looked up inside it. fd() is -1 when it could not
// be opened.
class DevicesDirectory {
 public:
  DevicesDirectory();
  ~DevicesDirectory();
  DevicesDirectory(const DevicesDirectory &) = delete;
  DevicesDirectory &operator=(const DevicesDirectory &) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// True when `path` exists as a name (a dangling link counts).
bool exists_entry(const char *path);

// Longest path of a function's sysfs entry, with its NUL, as long as a record's names.
constexpr size_t kMaxFunctionPath = 512;

// A path in the sysfs directory of one PCI function, built without formatting: the
// directory "/sys/bus/pci/devices/<function>" and, in turn, the paths of entries in it. A
// path that would not fit in kMaxFunctionPath bytes is refused (null, or false).
class FunctionPath {
 public:
  // The directory of the function at this address, named "%04x:%02x:%02x.%x" as the
  // kernel names functions.
  bool set(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function);
  // The directory of the function that the device directory lists as `function_name`.
  bool set(const char *function_name);
  // The directory itself (set must have succeeded).
  const char *dir();
  // The directory, '/' and `name`; replaces the previous entry's path.
  const char *entry(const char *name);
  // A path given by dir() or entry() as it is looked up with `devices_fd`: below the device
  // directory when that is open there, else whole.
  static const char *from(int devices_fd, const char *path) {
    return path && devices_fd >= 0 ? path + kDevicesPrefix : path;
  }

 private:
  static constexpr size_t kDevicesPrefix = std::char_traits<char>::length(kPciDevices) + 1;  // and its '/'

  bool start();
  bool add(const char *text, size_t size);
  bool add_hex(uint32_t value, int least_digits);

  char path_[kMaxFunctionPath];
  size_t size_ = 0, dir_size_ = 0;
};

// What reading the first line of a small file gave.
enum class FirstLine { kNoFile,
                       kNoLine,
                       kLine };

// The first line of a small (sysfs) file into out, without its line end, as fgets with
// `size` would read it: at most size - 1 characters. kNoLine (out empty) for an empty file
// or a failed read, kNoFile when the file does not open.
FirstLine read_first_line(const char *path, char *out, size_t size);
// The same for the file `name` inside the directory open at `dir_fd` (by `name` alone when
// dir_fd is negative).
FirstLine read_first_line_at(int dir_fd, const char *name, char *out, size_t size);

// True when the function has a "physfn" link (it is a virtual function).
bool is_virtual_function(const char *function_name);

// A null-terminated list of copies of `names` (null for an empty vector); throws
// std::bad_alloc after freeing what it made.
char **make_name_list(const std::vector<std::string> &names);

}  // namespace wyrcr_sysfs

#endif
