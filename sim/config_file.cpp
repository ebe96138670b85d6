// The simulated PCI configuration file behind the platform seam.
#include "sim/config_file.h"

#include <errno.h>
#include <sys/stat.h>

#include "sim/device.h"

namespace sim {

// Turns file calls into configuration space accesses on the device. Read and Write go through
// Pread and Pwrite at the kept position, and those two first let Prepare fail or shorten the
// transfer. The accessor id is drawn through device_, which is declared before who_ and so already
// set, because the parameter has been moved from.
ConfigFile::ConfigFile(std::shared_ptr<Device> device)
    : device_(std::move(device)), who_(device_->NewAccessor()) {}

int ConfigFile::Open(int) {
  position_ = 0;
  return 0;
}

mode_t ConfigFile::Mode() const { return S_IFREG | 0644; }

bool ConfigFile::Prepare(bool write, size_t *count, off_t offset) {
  if (offset < 0) {
    errno = EINVAL;
    return false;
  }
  if (auto fault = device_->faults().TakeTransport(
          Transport::kConfigFile, write ? TransportOp::kWrite : TransportOp::kRead,
          static_cast<uint64_t>(offset))) {
    if (fault->fail) {
      errno = fault->error;
      return false;
    }
    // A short_by of 0 still cuts one byte, and the count stops at 0: a count of 4 becomes 3 with
    // short_by 0, and 0 with short_by 8.
    size_t cut = fault->short_by ? fault->short_by : 1;
    *count = *count > cut ? *count - cut : 0;
  }
  // At or past byte 4096 the transfer moves 0 bytes, like end of file; an injected failure has
  // already won by then.
  if (offset >= static_cast<off_t>(kConfigSpaceBytes)) *count = 0;
  return true;
}

ssize_t ConfigFile::Pread(void *buf, size_t count, off_t offset) {
  if (!Prepare(false, &count, offset)) return -1;
  if (count == 0) return 0;
  return static_cast<ssize_t>(device_->ConfigRead(static_cast<uint32_t>(offset),
                                                  static_cast<uint8_t *>(buf), count, who_));
}

ssize_t ConfigFile::Pwrite(const void *buf, size_t count, off_t offset) {
  if (!Prepare(true, &count, offset)) return -1;
  if (count == 0) return 0;
  return static_cast<ssize_t>(device_->ConfigWrite(
      static_cast<uint32_t>(offset), static_cast<const uint8_t *>(buf), count, who_));
}

ssize_t ConfigFile::Read(void *buf, size_t count) {
  ssize_t n = Pread(buf, count, position_);
  // An error or an empty transfer leaves the position where it was.
  if (n > 0) position_ += n;
  return n;
}

ssize_t ConfigFile::Write(const void *buf, size_t count) {
  ssize_t n = Pwrite(buf, count, position_);
  if (n > 0) position_ += n;
  return n;
}

std::shared_ptr<ConfigFile> InstallConfigFile(std::shared_ptr<Device> device,
                                              const std::string &path) {
  auto file = std::make_shared<ConfigFile>(std::move(device));
  plat_test::AddHook(path, file);
  return file;
}

}  // namespace sim
