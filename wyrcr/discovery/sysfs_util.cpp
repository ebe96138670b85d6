// Bounded path formatting, copies, directory listings and link tests for discovery.
#include "wyrcr/discovery/sysfs_util.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#include "platform/platform.h"
#include "wyrcr/wyrcr.h"

namespace wyrcr_sysfs {

bool format(char *out, size_t size, const char *fmt, ...) {
  if (!out || size == 0) return false;
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(out, size, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length the whole text needs without its NUL, so a result equal to `size`
  // already means the text was cut.
  if (n < 0 || static_cast<size_t>(n) >= size) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool copy_name(char *out, size_t size, const char *src) {
  if (!out || size == 0) return false;
  size_t len = src ? strlen(src) : 0;
  // A null source is treated like one that is too long: `out` becomes empty and the result is
  // false.
  if (!src || len >= size) {
    out[0] = '\0';
    return false;
  }
  memcpy(out, src, len + 1);
  return true;
}

DevicesDirectory::DevicesDirectory() : fd_(plat_open_dir(kPciDevices)) {}

DevicesDirectory::~DevicesDirectory() {
  if (fd_ >= 0) plat_close(fd_);
}

// The name returned points into buffer_, so it must be used or copied before the next call, which
// may refill the buffer.
const char *DirectoryReader::next() {
  for (;;) {
    if (at_ >= size_) {
      // A failure is final: later calls return null without reading again.
      if (failed_) return nullptr;
      const ssize_t got = plat_read_dir(fd_, buffer_, sizeof buffer_);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed_ = got < 0;
        size_ = at_ = 0;
        return nullptr;
      }
      size_ = static_cast<size_t>(got);
      at_ = 0;
    }
    const struct dirent64 *entry = reinterpret_cast<const struct dirent64 *>(buffer_ + at_);
    // A record that does not fit what was read ends the reading as a failure.
    if (size_ - at_ < offsetof(struct dirent64, d_name) + 1 || entry->d_reclen == 0 || entry->d_reclen > size_ - at_) {
      failed_ = true;
      size_ = at_ = 0;
      return nullptr;
    }
    // Moves on before the name is tested, so that passing over "." or ".." cannot meet the same
    // record again.
    at_ += entry->d_reclen;
    const char *name = entry->d_name;
    if (strcmp(name, ".") != 0 && strcmp(name, "..") != 0) return name;
  }
}

int open_dir_at(int dir_fd, const char *name) {
  return dir_fd >= 0 ? plat_openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : plat_open_dir(name);
}

// Names are added to what the vector already holds, and the whole vector is then sorted.
bool list_dir_at(int dir_fd, const char *name, std::vector<std::string> *names) {
  const int fd = open_dir_at(dir_fd, name);
  if (fd < 0) return false;
  try {
    // A read that fails ends the listing with the names read so far, as readdir(3) would.
    DirectoryReader reader(fd);
    while (const char *entry = reader.next()) names->emplace_back(entry);
  } catch (...) {
    // Growing the vector may throw, and nothing else would close the descriptor on that way out.
    plat_close(fd);
    throw;
  }
  plat_close(fd);
  std::sort(names->begin(), names->end());
  return true;
}

bool list_dir(const char *path, std::vector<std::string> *names) { return list_dir_at(-1, path, names); }

bool exists_entry(const char *path) {
  struct stat st;
  // lstat looks at the link itself, which is why a dangling link counts as existing.
  return plat_lstat(path, &st) == 0;
}

// Every path begins with this same prefix, which is what lets from() skip a fixed number of
// characters.
bool FunctionPath::start() {
  size_ = dir_size_ = 0;
  return add(kPciDevices, strlen(kPciDevices)) && add("/", 1);
}

bool FunctionPath::add(const char *text, size_t size) {
  if (size >= sizeof path_ - size_) return false;  // keeps room for the NUL
  memcpy(path_ + size_, text, size);
  size_ += size;
  path_[size_] = '\0';
  return true;
}

// Digits are filled in from the end of the array, whose 8 places hold any 32-bit value.
// `least_digits` pads but never cuts: 3 with two digits gives "03", 0x10000 with four gives
// "10000".
bool FunctionPath::add_hex(uint32_t value, int least_digits) {
  char digits[8];
  int n = 0;
  do {
    digits[sizeof digits - 1 - n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n < least_digits) digits[sizeof digits - 1 - n++] = '0';
  return add(digits + sizeof digits - n, static_cast<size_t>(n));
}

bool FunctionPath::set(uint32_t domain, uint32_t bus, uint32_t device, uint32_t function) {
  bool ok = start() && add_hex(domain, 4) && add(":", 1) && add_hex(bus, 2) && add(":", 1) && add_hex(device, 2) &&
            add(".", 1) && add_hex(function, 1);
  // Remembers where the directory ends, so that dir() and entry() can cut back to it. After a
  // failed set, dir() gives an empty string.
  dir_size_ = ok ? size_ : 0;
  return ok;
}

bool FunctionPath::set(const char *function_name) {
  bool ok = start() && add(function_name, strlen(function_name));
  dir_size_ = ok ? size_ : 0;
  return ok;
}

// Cuts the path back in place, so a pointer obtained earlier from entry() then shows only the
// directory.
const char *FunctionPath::dir() {
  size_ = dir_size_;
  path_[size_] = '\0';
  return path_;
}

const char *FunctionPath::entry(const char *name) {
  dir();
  return add("/", 1) && add(name, strlen(name)) ? path_ : nullptr;
}

FirstLine read_first_line(const char *path, char *out, size_t size) { return read_first_line_at(-1, path, out, size); }

FirstLine read_first_line_at(int dir_fd, const char *name, char *out, size_t size) {
  int fd = dir_fd >= 0 ? plat_openat(dir_fd, name, O_RDONLY) : plat_open(name, O_RDONLY);
  if (fd < 0) return FirstLine::kNoFile;
  size_t got = 0;
  bool failed = false;
  // One byte is held back for the NUL. With a `size` of 0 or 1 nothing is read and the result is
  // kNoLine.
  while (got + 1 < size) {
    ssize_t n = plat_read(fd, out + got, size - 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    const bool line_end = memchr(out + got, '\n', static_cast<size_t>(n)) != nullptr;
    got += static_cast<size_t>(n);
    // The line is complete once its end has arrived, so no further read is made.
    if (line_end) break;
  }
  plat_close(fd);
  if (size > 0) out[got] = '\0';
  // Text read before a failure is dropped, so a partial line is not passed off as a whole one.
  if (failed || got == 0) {
    if (size > 0) out[0] = '\0';
    return FirstLine::kNoLine;
  }
  // A file that begins with a line end still gives kLine, with `out` empty.
  out[strcspn(out, "\n")] = '\0';
  return FirstLine::kLine;
}

// A name too long for the path buffer gives false, as a missing link does.
bool is_virtual_function(const char *function_name) {
  char path[WYRCR_DEV_NAME_LEN];
  return format(path, sizeof path, "%s/%s/physfn", kPciDevices, function_name) && exists_entry(path);
}

char **make_name_list(const std::vector<std::string> &names) {
  if (names.empty()) return nullptr;
  // The zeroed extra slot ends the list, and zeroed unfilled slots let destroy_ib_net_devs free a
  // partly built one. The caller owns the result and releases it with that same function.
  char **list = static_cast<char **>(calloc(names.size() + 1, sizeof(char *)));
  if (!list) throw std::bad_alloc();
  for (size_t i = 0; i < names.size(); ++i) {
    list[i] = strdup(names[i].c_str());
    if (!list[i]) {
      destroy_ib_net_devs(list);
      throw std::bad_alloc();
    }
  }
  return list;
}

}  // namespace wyrcr_sysfs
